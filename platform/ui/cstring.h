// The framework's UTF-16 string: an owned run of code units with a signed 32-bit length. Any code
// unit may be stored, including unpaired surrogates and NUL. Allocation failure raises
// CMemoryException.
#pragma once

#include <string>
#include <string_view>

#include "platform/sys/memory.h"
#include "platform/sys/wintypes.h"

class CString {
 public:
  CString() = default;
  CString(LPCWSTR psz);  // NOLINT: converts as the framework's string does
  CString(LPCWSTR pch, int nLength);
  explicit CString(std::u16string s);

  int GetLength() const { return static_cast<int>(m_str.size()); }
  bool IsEmpty() const { return m_str.empty(); }
  // Empties the string and frees its storage.
  void Empty() { std::u16string().swap(m_str); }
  LPCWSTR GetString() const { return m_str.c_str(); }
  operator LPCWSTR() const { return m_str.c_str(); }  // NOLINT
  WCHAR GetAt(int i) const { return m_str[static_cast<std::size_t>(i)]; }

  // Replaces the content with string resource `nID`; FALSE (content emptied) when there is none.
  BOOL LoadString(UINT nID);

  CString& operator=(LPCWSTR psz);
  CString& operator+=(const CString& s);
  CString& operator+=(LPCWSTR psz);
  CString& operator+=(WCHAR ch);
  friend CString operator+(const CString& a, const CString& b);
  friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
  friend bool operator==(const CString& a, LPCWSTR b) { return a.m_str == b; }

  std::u16string_view View() const { return m_str; }
  const std::u16string& Str() const { return m_str; }
  std::u16string& Str() { return m_str; }

 private:
  std::u16string m_str;
};

// The framework's narrow string: text in the ANSI code page, an owned run of bytes ended by a zero
// byte, with a signed 32-bit length. A control given the string can take its storage over as its
// text. Allocation failure raises CMemoryException.
class CStringA {
 public:
  CStringA() = default;
  // `length` zero bytes and the terminator.
  explicit CStringA(int length);
  // `length` bytes left for the caller to fill, and the terminator.
  static CStringA Uninitialised(int length);

  int GetLength() const { return m_length; }
  bool IsEmpty() const { return m_length == 0; }
  LPCSTR GetString() const { return m_storage.Data() != nullptr ? m_storage.Data() : ""; }
  // GetLength() bytes to fill, and the terminator after them.
  LPSTR GetBuffer() { return m_storage.Data(); }
  // Empties the string and frees its storage.
  void Empty();
  // Keeps the first `length` bytes (at most GetLength()) and the terminator after them; whole
  // pages of storage past them go back to the system.
  void Truncate(int length);

  // For the framework's conversions: gives up the storage, whose first bytes are the text.
  CLargeBuffer TakeStorage();

 private:
  CLargeBuffer m_storage;
  int m_length = 0;
};

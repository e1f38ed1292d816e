/*
 * Builds and edits wide and narrow strings, reporting failed growth as the framework's memory
 * exception. Wide text lives in a std::u16string, and a null source pointer counts as empty text.
 * Narrow text lives in a buffer with a separate length, so each change must keep buffer, length
 * and terminator in step.
 */
#include "platform/ui/cstring.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform/sys/exception.h"
#include "platform/sys/memory.h"
#include "platform/ui/dlgtemplate.h"

namespace {

// Runs f and translates the two standard exceptions a growing string can raise; any other
// exception passes through unchanged.
template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const std::bad_alloc&) {
    AfxThrowMemoryException();
  } catch (const std::length_error&) {
    AfxThrowMemoryException();
  }
}

}  // namespace

CString::CString(LPCWSTR psz) {
  if (psz != nullptr) Guarded([&] { m_str = psz; });
}

CString::CString(LPCWSTR pch, int nLength) {
  if (pch != nullptr && nLength > 0)
    Guarded([&] { m_str.assign(pch, static_cast<size_t>(nLength)); });
}

CString::CString(std::u16string s) : m_str(std::move(s)) {}

BOOL CString::LoadString(UINT nID) {
  LPCWSTR text = AfxFindString(nID);
  Empty();
  if (text == nullptr) return FALSE;
  Guarded([&] { m_str = text; });
  return TRUE;
}

CString& CString::operator=(LPCWSTR psz) {
  if (psz == nullptr) {
    Empty();
  } else {
    Guarded([&] { m_str = psz; });
  }
  return *this;
}

CString& CString::operator+=(const CString& s) {
  Guarded([&] { m_str += s.m_str; });
  return *this;
}

CString& CString::operator+=(LPCWSTR psz) {
  if (psz != nullptr) Guarded([&] { m_str += psz; });
  return *this;
}

CString& CString::operator+=(WCHAR ch) {
  Guarded([&] { m_str += ch; });
  return *this;
}

CString operator+(const CString& a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}

CStringA CStringA::Uninitialised(int length) {
  if (length < 0) AfxThrowMemoryException();
  CStringA s;
  // Widening before adding 1 for the terminator keeps a length of 2147483647 from overflowing int.
  Guarded([&] { s.m_storage.Resize(static_cast<std::size_t>(length) + 1); });
  s.m_storage.Data()[length] = 0;
  s.m_length = length;
  return s;
}

CStringA::CStringA(int length) {
  *this = Uninitialised(length);
  std::memset(m_storage.Data(), 0, static_cast<std::size_t>(length));
}

void CStringA::Empty() {
  CLargeBuffer().Swap(m_storage);
  m_length = 0;
}

void CStringA::Truncate(int length) {
  // Can only shorten: with 10 bytes held, 4 writes the terminator at index 4 and keeps 5 bytes,
  // while 10 or -1 changes nothing.
  if (length < 0 || length >= m_length) return;
  m_storage.Data()[length] = 0;
  m_storage.ShrinkTo(static_cast<std::size_t>(length) + 1);
  m_length = length;
}

CLargeBuffer CStringA::TakeStorage() {
  // Moving the buffer out does not touch the separate length, so it is cleared here.
  m_length = 0;
  return std::move(m_storage);
}

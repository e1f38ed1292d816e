// Fonts and device contexts of the dialog framework layer.
#pragma once

#include "platform/ui/winuser.h"

class CWnd;

class CGdiObject {
 public:
  CGdiObject() = default;
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;
  virtual ~CGdiObject();

  // Deletes the object held, if any; the wrapper is empty afterwards.
  BOOL DeleteObject();
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  int GetObject(int nCount, LPVOID lpObject) const;

  HGDIOBJ m_hObject = nullptr;
};

class CFont : public CGdiObject {
 public:
  // Creates a font from its description; FALSE (the wrapper stays empty) when it cannot be made.
  BOOL CreateFontIndirect(const LOGFONTW* lpLogFont);
  BOOL CreateFontIndirectW(const LOGFONTW* lpLogFont) { return CreateFontIndirect(lpLogFont); }
  int GetLogFont(LOGFONTW* pLogFont) const;
  HFONT GetSafeHfont() const { return static_cast<HFONT>(m_hObject); }
  operator HFONT() const { return GetSafeHfont(); }  // NOLINT
};

// A drawing surface. Outside painting a DC draws nothing.
class CDC {
 public:
  CDC() = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  virtual ~CDC() = default;

  HDC GetSafeHdc() const { return m_hDC; }
  operator HDC() const { return m_hDC; }  // NOLINT
  BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }

  HDC m_hDC = nullptr;
};

// Begins painting the window on construction and ends it on destruction. Paints only while the
// window is handling WM_PAINT.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* pWnd);
  ~CPaintDC() override;

 protected:
  CWnd* m_pWnd;
};

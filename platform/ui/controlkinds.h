// What the layer does with a control, by its kind: its text, its font, and what assistive tools
// hear of it. One adapter per kind, in controlkinds.cpp, the one place that knows which widget
// stands behind which kind; the dispatch, the dialog manager and the accessibility ask the adapter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/internal.h"

class AfxControlAdapter {
 public:
  virtual ~AfxControlAdapter() = default;

  // The text, exactly as the control holds it ('&' prefixes included), and its length in units.
  virtual std::u16string Text(const CWnd* pCtl) const;
  virtual std::int32_t TextLength(const CWnd* pCtl) const;
  // Its first `most` units at most.
  virtual std::u16string TextStart(const CWnd* pCtl, std::int32_t most) const;
  // Puts a text in as the program does: no change notification.
  virtual void SetText(CWnd* pCtl, std::u16string_view text) const = 0;
  // The same with a text the control may keep without copying it.
  virtual void TakeText(CWnd* pCtl, std::u16string&& text) const { SetText(pCtl, text); }
  // The text from n bytes in the ANSI code page; see AfxLayer::SetControlTextAnsi.
  virtual void SetAnsiText(CWnd* pCtl, const char* p, std::size_t n, CLargeBuffer* storage,
                           const ByteScan* scan) const;
  // The text in the ANSI code page.
  virtual CStringA AnsiText(const CWnd* pCtl) const;
  // The text where the control stores it, as runs of bytes or of UTF-16 units; false for a control
  // that does not store text so.
  virtual bool TextRuns(const CWnd*, std::vector<AfxTextRun>&) const { return false; }
  // Whether the user types text into it. Such a control has no mnemonic of its own, a label's
  // mnemonic puts the focus into it, Ctrl+Enter is its own, its text is what long work works
  // on, and assistive tools hear what a command put into it.
  virtual bool TakesText() const { return false; }
  // How many texts the program has put into it.
  unsigned ProgramTexts(const CWnd* pCtl) const { return AfxLayer::State(pCtl).programTexts; }
};

const AfxControlAdapter& AfxControlAdapterOf(const CWnd* pCtl);

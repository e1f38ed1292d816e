/*
 * Chooses an adapter by the kind in a window's state and sends text reads and writes through it,
 * and handles the font messages of a control. For most kinds the window state holds the text with
 * its '&' marks and the widget gets a display form of it; for the edit box the widget holds the
 * text and the state only counts the program's writes. AfxLayer's entry points call
 * AfxControlAdapterOf and then one virtual method, and the base methods lean on the overrides, so
 * ANSI input becomes UTF-16 and goes on to TakeText. A window's kind has to be set before its
 * adapter is asked for, because the adapters cast the widget on the strength of it. SetText does
 * nothing while there is no widget.
 */
#include "platform/ui/controlkinds.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/sys/convert.h"
#include "platform/sys/exception.h"
#include "platform/sys/memory.h"
#include "platform/sys/scan.h"
#include "platform/sys/surrogates.h"
#include "platform/ui/editbox/editbox.h"

// Drops each '&' that has a unit after it and keeps that unit unexamined, so a doubled mark leaves
// one. "a&&b&c&" gives "a&bc&": the last '&' has nothing after it and stays.
std::u16string AfxStripPrefixes(std::u16string_view s) {
  std::u16string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'&' && i + 1 < s.size()) ++i;
    r += s[i];
  }
  return r;
}

// The kinds other than the edit box keep their text in the window state and show it through
// their widget.
std::u16string AfxControlAdapter::Text(const CWnd* pCtl) const {
  return AfxLayer::State(pCtl).text;
}

std::int32_t AfxControlAdapter::TextLength(const CWnd* pCtl) const {
  return static_cast<std::int32_t>(AfxLayer::State(pCtl).text.size());
}

// substr cuts the count down to the text's length. A negative `most` would turn into a huge count
// and return the whole text.
std::u16string AfxControlAdapter::TextStart(const CWnd* pCtl, std::int32_t most) const {
  return AfxLayer::State(pCtl).text.substr(0, static_cast<std::size_t>(most));
}

// The storage and the scan go unused here, since the bytes are converted into a new UTF-16 string
// anyway. TakeText is virtual, so the edit box can still take that string over.
void AfxControlAdapter::SetAnsiText(CWnd* pCtl, const char* p, std::size_t n, CLargeBuffer*,
                                    const ByteScan*) const {
  TakeText(pCtl, AfxAnsiToWide(std::string_view(p, n)));
}

// Reads through the virtual Text, so it also serves a kind that keeps its text elsewhere.
CStringA AfxControlAdapter::AnsiText(const CWnd* pCtl) const {
  const std::string narrow = AfxWideToAnsi(Text(pCtl));
  CStringA out = CStringA::Uninitialised(static_cast<int>(narrow.size()));
  std::memcpy(out.GetBuffer(), narrow.data(), narrow.size());
  return out;
}

namespace {

class AfxStaticAdapter : public AfxControlAdapter {
 public:
  void SetText(CWnd* pCtl, std::u16string_view text) const override {
    auto* label = static_cast<AfxStaticText*>(AfxGetWidget(pCtl));
    if (label == nullptr) return;
    AfxWndState& st = AfxLayer::State(pCtl);
    st.text.assign(text);
    const QSignalBlocker block(label);
    // QLabel treats '&' as a mnemonic mark only when it has a buddy; without one it would draw the
    // mark, so it is stripped. The buddy must therefore be set before the text, as
    // SetTextsAndLabels does.
    if ((st.style & SS_NOPREFIX) != 0 || label->buddy() != nullptr) {
      label->setText(AfxToQString(text));
    } else {
      label->setText(AfxToQString(AfxStripPrefixes(text)));
    }
    label->Fit();
    if (st.pDescribes != nullptr) AfxLayer::UpdateDescription(st.pDescribes);
  }
};

class AfxGroupBoxAdapter : public AfxControlAdapter {
 public:
  void SetText(CWnd* pCtl, std::u16string_view text) const override {
    auto* box = static_cast<QGroupBox*>(AfxGetWidget(pCtl));
    if (box == nullptr) return;
    AfxLayer::State(pCtl).text.assign(text);
    const QSignalBlocker block(box);
    box->setTitle(AfxToQString(text));
  }
};

class AfxButtonAdapter : public AfxControlAdapter {
 public:
  void SetText(CWnd* pCtl, std::u16string_view text) const override {
    auto* b = static_cast<QAbstractButton*>(AfxGetWidget(pCtl));
    if (b == nullptr) return;
    AfxLayer::State(pCtl).text.assign(text);
    const QSignalBlocker block(b);
    // setText derives a shortcut from the '&' in the text, so the shortcut can only be cleared
    // after this call.
    b->setText(AfxToQString(text));
    // The dialog's keyboard handling owns the mnemonics; Qt's own shortcut would click late.
    b->setShortcut(QKeySequence());
  }
};

class AfxDialogAdapter : public AfxControlAdapter {
 public:
  void SetText(CWnd* pCtl, std::u16string_view text) const override {
    QWidget* w = AfxGetWidget(pCtl);
    if (w == nullptr) return;
    AfxLayer::State(pCtl).text.assign(text);
    const QSignalBlocker block(w);
    w->setWindowTitle(AfxToQString(text));
  }
};

class AfxIconAdapter : public AfxControlAdapter {
 public:
  // An icon shows no text, so the string is only remembered in the state.
  void SetText(CWnd* pCtl, std::u16string_view text) const override {
    if (AfxGetWidget(pCtl) != nullptr) AfxLayer::State(pCtl).text.assign(text);
  }
};

// The edit box keeps its own text; the window state counts what the program put in.
class AfxEditAdapter : public AfxControlAdapter {
 public:
  bool TakesText() const override { return true; }

  // Appends to `runs` without clearing it. Each run starts where the one before ended.
  bool TextRuns(const CWnd* pCtl, std::vector<AfxTextRun>& runs) const override {
    const CEditBox* box = Box(pCtl);
    if (box == nullptr) return false;
    const std::int32_t length = box->GetTextLength();
    for (std::int32_t pos = 0; pos < length;) {
      AfxTextRun r;
      r.length = box->GetTextRun(pos, &r.bytes, &r.units);
      // A run without length would never move `pos` forward, so the walk ends with the runs
      // gathered so far.
      if (r.length <= 0) break;
      runs.push_back(r);
      pos += r.length;
    }
    return true;
  }

  std::u16string Text(const CWnd* pCtl) const override {
    const CEditBox* box = Box(pCtl);
    return box != nullptr ? box->GetText() : AfxControlAdapter::Text(pCtl);
  }

  std::int32_t TextLength(const CWnd* pCtl) const override {
    const CEditBox* box = Box(pCtl);
    return box != nullptr ? box->GetTextLength() : AfxControlAdapter::TextLength(pCtl);
  }

  std::u16string TextStart(const CWnd* pCtl, std::int32_t most) const override {
    const CEditBox* box = Box(pCtl);
    if (box == nullptr) return AfxControlAdapter::TextStart(pCtl, most);
    return box->GetTextRange(0, std::min(box->GetTextLength(), most));
  }

  void SetText(CWnd* pCtl, std::u16string_view text) const override {
    CEditBox* box = Box(pCtl);
    if (box == nullptr) return;
    const QSignalBlocker block(box);
    box->SetText(text);
    // Counted after the box has taken the text, so a SetText that throws is not counted.
    ++AfxLayer::State(pCtl).programTexts;
  }

  void TakeText(CWnd* pCtl, std::u16string&& text) const override {
    CEditBox* box = Box(pCtl);
    if (box == nullptr) return;
    const QSignalBlocker block(box);
    box->SetText(std::move(text));
    ++AfxLayer::State(pCtl).programTexts;
  }

  // Pure ASCII bytes go into the box as they are, without widening. Text that is too long or not
  // ASCII, or a code page that does not keep ASCII, takes the base path through UTF-16, and
  // `storage` is then left untouched.
  void SetAnsiText(CWnd* pCtl, const char* p, std::size_t n, CLargeBuffer* storage,
                   const ByteScan* known) const override {
    CEditBox* box = Box(pCtl);
    if (box != nullptr && n <= static_cast<std::size_t>(CEditBox::kMaxLength) &&
        CodePageKeepsAscii(CP_ACP)) {
      // A scan the caller already made saves a second pass over the bytes; it must describe these
      // same n bytes.
      const ByteScan scan = known != nullptr ? *known : ScanBytes(p, n);
      if (scan.ascii) {
        CLargeBuffer bytes;
        if (storage != nullptr) {
          // The buffer changes owner and `p` is not read again, so `storage` must already hold the
          // n bytes of the text.
          bytes = std::move(*storage);
        } else {
          try {
            bytes = CLargeBuffer(n);
          } catch (const std::bad_alloc&) {
            AfxThrowMemoryException();
          }
          if (n > 0) std::memcpy(bytes.Data(), p, n);
        }
        const QSignalBlocker block(box);
        box->SetText(std::move(bytes), static_cast<std::int32_t>(n), !scan.lineBreaks);
        ++AfxLayer::State(pCtl).programTexts;
        return;
      }
    }
    AfxControlAdapter::SetAnsiText(pCtl, p, n, storage, known);
  }

  CStringA AnsiText(const CWnd* pCtl) const override {
    const CEditBox* box = Box(pCtl);
    if (box == nullptr) return AfxControlAdapter::AnsiText(pCtl);
    const std::int32_t length = box->GetTextLength();
    // Text the box keeps as bytes is its own narrow form when it is ASCII, in a code set that
    // writes ASCII as ASCII.
    if (box->TextIsNarrow() && CodePageKeepsAscii(CP_ACP)) {
      CStringA out = CStringA::Uninitialised(length);
      box->CopyNarrowText(out.GetBuffer());
      // Narrow storage alone does not prove ASCII, so the copy is scanned. If a byte fails, the
      // copy is dropped and the slices below do the conversion.
      if (ScanBytes(out.GetString(), static_cast<std::size_t>(length)).ascii) return out;
    }
    // A slice at a time, counted first and then converted, each slice ending on a whole
    // character; no copy of the whole text is made.
    constexpr std::int32_t kSlice = 1 << 15;
    std::u16string slice;
    auto forEachSlice = [&](auto&& convert) {
      for (std::int32_t from = 0; from < length;) {
        // For 70000 units the slices end at 32768, 65536 and 70000. If unit 32767 is a high
        // surrogate, the first slice ends at 32767 and the next begins with that unit, keeping the
        // pair together. The last slice is not trimmed, so a lone high surrogate at the very end
        // is still converted.
        std::int32_t to = length - from > kSlice ? from + kSlice : length;
        slice = box->GetTextRange(from, to);
        if (to < length && IsHighSurrogate(slice.back())) {
          slice.pop_back();
          --to;
        }
        convert(slice);
        from = to;
      }
    };
    std::uint64_t total = 0;
    forEachSlice([&](const std::u16string& units) {
      const int n = WideCharToMultiByte(CP_ACP, 0, units.data(), static_cast<int>(units.size()),
                                        nullptr, 0, nullptr, nullptr);
      // A slice is never empty, so zero can only mean failure. An empty text runs no slices and
      // yields an empty string.
      if (n <= 0) AfxThrowConversionFailure(kAfxControlTextOverflow);
      total += static_cast<std::uint64_t>(n);
    });
    // A text whose converted length would pass what an int counts cannot be had as one string.
    if (total > static_cast<std::uint64_t>(INT32_MAX)) AfxThrowMemoryException();
    CStringA out = CStringA::Uninitialised(static_cast<int>(total));
    std::uint64_t at = 0;
    // The second pass cuts the same slices as the first, so the pieces fill `out` exactly; `at` is
    // where the next one goes and `total - at` the room left.
    forEachSlice([&](const std::u16string& units) {
      const int n =
          WideCharToMultiByte(CP_ACP, 0, units.data(), static_cast<int>(units.size()),
                              out.GetBuffer() + at, static_cast<int>(total - at), nullptr, nullptr);
      if (n <= 0) AfxThrowConversionFailure(kAfxControlTextOverflow);
      at += static_cast<std::uint64_t>(n);
    });
    return out;
  }

 private:
  // The cast is unchecked and holds only because this adapter is chosen for the Edit kind.
  static CEditBox* Box(const CWnd* pCtl) { return static_cast<CEditBox*>(AfxGetWidget(pCtl)); }
};

}  // namespace

// The adapters hold no data, so one constant instance of each serves every window.
const AfxControlAdapter& AfxControlAdapterOf(const CWnd* pCtl) {
  static const AfxDialogAdapter dialog;
  static const AfxStaticAdapter label;
  static const AfxIconAdapter icon;
  static const AfxButtonAdapter button;
  static const AfxGroupBoxAdapter groupBox;
  static const AfxEditAdapter edit;
  switch (AfxLayer::State(pCtl).kind) {
    case AfxControlKind::Dialog:
      return dialog;
    case AfxControlKind::Static:
      return label;
    case AfxControlKind::Icon:
      return icon;
    case AfxControlKind::PushButton:
    case AfxControlKind::CheckBox:
    case AfxControlKind::RadioButton:
      return button;
    case AfxControlKind::GroupBox:
      return groupBox;
    // Leaves the switch for the return below, which also gives the function a result for a value
    // outside the enumeration.
    case AfxControlKind::Edit:
      break;
  }
  return edit;
}

void AfxLayer::SetControlText(CWnd* pCtl, std::u16string_view text) {
  AfxControlAdapterOf(pCtl).SetText(pCtl, text);
}

void AfxLayer::SetControlText(CWnd* pCtl, std::u16string&& text) {
  AfxControlAdapterOf(pCtl).TakeText(pCtl, std::move(text));
}

// `storage` and `scan` may be null; the edit adapter then copies and scans the bytes itself.
void AfxLayer::SetControlTextAnsi(CWnd* pCtl, const char* p, std::size_t n, CLargeBuffer* storage,
                                  const ByteScan* scan) {
  AfxControlAdapterOf(pCtl).SetAnsiText(pCtl, p, n, storage, scan);
}

std::u16string AfxLayer::ControlText(const CWnd* pCtl) {
  return AfxControlAdapterOf(pCtl).Text(pCtl);
}

CStringA AfxControlTextAnsi(const CWnd* pCtl) { return AfxControlAdapterOf(pCtl).AnsiText(pCtl); }

LRESULT AfxLayer::ControlDefWindowProc(CWnd* pCtl, UINT m, WPARAM wParam, LPARAM lParam) {
  AfxWndState& st = *pCtl->m_pState;
  QWidget* w = pCtl->m_pWidget;
  switch (m) {
    case WM_SETFONT: {
      HFONT h = reinterpret_cast<HFONT>(wParam);
      // Stored even without a widget, and returned unchanged by WM_GETFONT even when the widget
      // fell back to the default font.
      st.hFont = h;
      if (w != nullptr) {
        AfxFontObject* f = AfxFontFromHandle(h);
        w->setFont(f != nullptr ? f->font : AfxDefaultGuiFont());
        // The low word of lParam asks for a redraw: 1 repaints, 0 leaves that to the caller.
        if (LOWORD(static_cast<std::uintptr_t>(lParam)) != 0) w->update();
      }
      return 0;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(st.hFont);
    default:
      return 0;
  }
}

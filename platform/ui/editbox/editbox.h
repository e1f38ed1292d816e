// The multi-line edit box of the two text boxes: our own text buffer and view, since the text must
// come back exactly as it was given (CR LF, lone CR, lone LF, unpaired surrogates) and one unbroken
// line of 100 MB must set, scroll and take a keystroke at interactive speed.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sys/memory.h"

namespace vellum::editbox {
class CTextBuffer;
class CEditBoxAccessible;

// Shows the wait cursor over the program's windows for its lifetime when asked to (a long paste,
// a long command), and puts the previous cursor back when it ends, also by an exception.
class CWaitCursor {
 public:
  explicit CWaitCursor(bool show);
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;

 private:
  bool m_shown;
};
}  // namespace vellum::editbox

class CEditBox : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // The longest text the box holds, in UTF-16 code units.
  static constexpr std::int32_t kMaxLength = 0x7FFFFFFF;
  // A paste of this many units or more shows the wait cursor while the box takes it: it takes a
  // tenth of a second or longer (bench/bigtext_bench.sh: 40 to 70 ms for 10 MB of ASCII, 5 Mi
  // units, on X11) and runs in one go without the event loop.
  static constexpr std::int64_t kLongWorkUnits = std::int64_t{8} << 20;

  explicit CEditBox(QWidget* parent = nullptr);
  ~CEditBox() override;

  // Replaces the whole text as the program does: stored exactly as given, no userEdited(), the undo
  // record cleared, caret at the start, scrolled to the top. Raises CMemoryException (or lets
  // std::bad_alloc through) when the text cannot be stored; the box then keeps its old text.
  void SetText(std::u16string text);
  void SetText(std::u16string_view text);
  void SetText(const char16_t* text) { SetText(std::u16string_view(text)); }
  // The same with `length` units below 0x100, one byte each, whose storage the box takes over.
  // `withoutBreaks` says they hold no CR and no LF.
  void SetText(CLargeBuffer bytes, std::int32_t length, bool withoutBreaks);

  // The whole text, exactly as stored; a copy owned by the caller.
  std::u16string GetText() const;
  // Length in UTF-16 code units.
  std::int32_t GetTextLength() const;
  // Whether the box keeps its whole text as bytes (every unit below 0x100), and then the text as
  // those bytes, GetTextLength() of them.
  bool TextIsNarrow() const;
  void CopyNarrowText(char* out) const;
  // The run of the stored text that begins at `pos` and goes to the end of its piece, for a
  // reader that takes the text where it is, without a copy: its units as bytes (*bytes) or as
  // UTF-16 units (*units), the other one null. Returns its length, 0 at or past the end. Valid
  // until the text changes.
  std::int32_t GetTextRun(std::int32_t pos, const unsigned char** bytes,
                          const char16_t** units) const;

  // The selection as positions in code units, start <= end; the caret is at one of them.
  void GetSel(std::int32_t& start, std::int32_t& end) const;
  std::int32_t GetCaretPos() const;
  // Selects [anchor, caret) in either order and puts the caret at `caret`, scrolled into view.
  void SetSel(std::int32_t anchor, std::int32_t caret);
  void SelectAll();
  // Units [from, to) of the text.
  std::u16string GetTextRange(std::int32_t from, std::int32_t to) const;

  // Edits on the user's behalf (keyboard, menu, input method, assistive tools): each one is
  // recorded for undo and raises userEdited(). Refused, with a beep, when the text would pass
  // kMaxLength or cannot be stored.
  bool ReplaceRange(std::int32_t from, std::int32_t to, std::u16string_view text);
  bool ReplaceSel(std::u16string_view text);
  bool CanUndo() const;
  // Reverses the last user edit; a second call puts it back.
  bool Undo();
  void Copy() const;
  void Cut();
  void Paste();
  void Clear();

  // Visual lines: the count, the line holding a position, the first position of a line and its
  // drawn end. Counting lays the whole text out.
  std::int32_t GetLineCount() const;
  std::int32_t LineFromChar(std::int32_t pos) const;
  std::int32_t LineIndex(std::int32_t line) const;
  std::int32_t LineEnd(std::int32_t line) const;
  std::int32_t GetFirstVisibleLine() const;
  // The cell of the character at `pos`, in this widget's coordinates (it may lie outside the view).
  QRect CharRect(std::int32_t pos) const;
  // The position nearest to a point in this widget's coordinates.
  std::int32_t CharFromPos(QPoint point) const;
  void ScrollToPos(std::int32_t pos);

  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 signals:
  // After each change the user makes to the content (typing, deleting, cutting, pasting, undoing,
  // Ctrl+Enter, input-method commits). Never for SetText.
  void userEdited();
  // A user's edit, copy or paste could not be made for want of memory; whatever it took is
  // given back. Without a receiver the box beeps instead.
  void outOfMemory();

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  void changeEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;

 private:
  friend class vellum::editbox::CEditBoxAccessible;
  bool PaintFrameOnDevicePixels();
  void ReportOutOfMemory();
  QColor frameColour;  // the style's, found once
  const vellum::editbox::CTextBuffer& Buffer() const;
  template <class Store>
  void SetTextWith(Store&& store);

  struct Impl;
  Impl* d;
};

/*
 * Carries out the edit box's caret moves, selection, scrolling, edits and clipboard work on one
 * Impl object. Positions are offsets in UTF-16 code units into the buffer; the layout turns them
 * into visual lines, and topPos holds the start of the line shown first. A user edit changes the
 * buffer, then TextChanged brings the layout and topPos up to date, then the caret is set, and
 * AfterUserEdit scrolls, repaints and signals last. Operations that depend on wrapping call
 * EnsureLayout beforehand, so that a new viewport width is taken up before lines are looked up.
 */
#include "platform/ui/editbox/editimpl.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPointer>
#include <QScrollBar>
#include <QStyleHints>
#include <new>
#include <type_traits>

#include "platform/sys/surrogates.h"
#include "platform/ui/editbox/clipboard.h"

using vellum::editbox::CTextBuffer;
using vellum::editbox::kMarginLeft;
using vellum::editbox::kMarginRight;
using vellum::editbox::kMarginTop;
using vellum::editbox::SLine;
using vellum::editbox::ToView;

namespace {
bool IsBreak(char16_t c) { return c == u'\r' || c == u'\n'; }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
}  // namespace

// Kerning and shaping are off so that a character's width does not hang on its neighbours. The
// font measured by advances is the same drawFont, and any change of it needs a full Relayout. The
// line height is at least 1 because VisibleLines and PosAt divide by it.
void CEditBox::Impl::FontChanged() {
  drawFont = q->font();
  drawFont.setKerning(false);
  drawFont.setStyleStrategy(
      QFont::StyleStrategy(drawFont.styleStrategy() | QFont::PreferNoShaping));
  advances.SetFont(drawFont);
  QFontMetrics fm(drawFont);
  lineHeight = std::max(1, fm.height());
  ascent = fm.ascent();
  Relayout();
}

// In 1/64 pixel, the layout's unit: a viewport 300 pixels wide gives (300 - 2 - 2) * 64 = 18944. A
// viewport narrower than its margins still gives one pixel, never zero or less.
std::int32_t CEditBox::Impl::TextWidth() const {
  return std::max(1, q->viewport()->width() - kMarginLeft - kMarginRight) * 64;
}

void CEditBox::Impl::Relayout() {
  // Before the first layout the width is -1 and there is no top line to keep. This must be read
  // before the next line overwrites the width.
  std::int32_t keep = layoutViewportWidth < 0 ? 0 : topPos;
  layoutViewportWidth = q->viewport()->width();
  layout.Reset(TextWidth());
  // The old start may fall inside a line under the new wrapping, so topPos moves back to the start
  // of the line that now holds it.
  topPos = keep ? layout.LineContaining(keep).start : 0;
  UpdateScrollBar();
  q->viewport()->update();
}

// Only the width is compared, since the height does not change where lines wrap. A new font comes
// through FontChanged, which lays out by itself.
void CEditBox::Impl::EnsureLayout() {
  if (layoutViewportWidth != q->viewport()->width()) Relayout();
}

// Whole lines only: with lines of 20 pixels, a height of 101 gives 5 and a height of 100 gives 4.
// At least 1, so paging and scrolling still move in a tiny view.
int CEditBox::Impl::VisibleLines() const {
  return std::max(1, (q->viewport()->height() - kMarginTop) / lineHeight);
}

void CEditBox::Impl::UpdateScrollBar() {
  QScrollBar* bar = q->verticalScrollBar();
  int visible = VisibleLines();
  std::int32_t count = layout.LineCount();
  // setRange and setValue can move the bar, which Qt passes on to scrollContentsBy; the flag marks
  // such moves as made here and not by the user.
  syncingScrollBar = true;
  bar->setRange(0, std::max(0, count - visible));
  bar->setPageStep(visible);
  bar->setSingleStep(1);
  bar->setValue(layout.EstimateIndexOf(topPos));
  syncingScrollBar = false;
}

SLine CEditBox::Impl::LinesAbove(SLine line, std::int32_t count) const {
  for (std::int32_t i = 0; i < count && line.start > 0; ++i) line = layout.LineBefore(line);
  return line;
}

void CEditBox::Impl::SetTopPos(std::int32_t pos) {
  EnsureLayout();
  SLine line = layout.LineContaining(pos);
  // No further down than puts the last line at the bottom.
  const int visible = VisibleLines();
  // Counts the rows from `line` downwards, stopping once the view is full, so the walk is bounded
  // by the view's height and not by the text.
  SLine last = line;
  int rows = 1;
  while (rows < visible && !last.last) {
    last = layout.LineAt(last.next);
    ++rows;
  }
  // With 10 visible rows and only 3 lines from `line` to the end, the top goes 7 lines up. A text
  // shorter than the view ends up at its first line.
  if (rows < visible && last.last) line = LinesAbove(line, visible - rows);
  topPos = line.start;
  UpdateScrollBar();
  q->viewport()->update();
}

void CEditBox::Impl::ScrollBy(std::int32_t lines) {
  EnsureLayout();
  SLine line = layout.LineAt(topPos);
  if (lines < 0) {
    line = LinesAbove(line, -lines);
  } else {
    for (std::int32_t i = 0; i < lines && !line.last; ++i) line = layout.LineAt(line.next);
  }
  SetTopPos(line.start);
}

// Walks down from the top line and compares starts, so `target` must come from the current layout.
int CEditBox::Impl::RowOf(const SLine& target) const {
  if (target.start < topPos) return -1;
  SLine line = layout.LineAt(topPos);
  const int visible = VisibleLines();
  for (int row = 0; row < visible; ++row) {
    if (line.start == target.start) return row;
    if (line.last) break;
    line = layout.LineAt(line.next);
  }
  return -1;
}

// A line above the view becomes the top row and one below it the bottom row: with 10 visible rows
// the new top is 9 lines above it. A line already in view leaves the top alone, but the bar is
// still refreshed, as an edit may have changed the line count.
void CEditBox::Impl::ShowLine(const SLine& line) {
  if (line.start < topPos) {
    SetTopPos(line.start);
  } else if (RowOf(line) < 0) {
    SetTopPos(LinesAbove(line, VisibleLines() - 1).start);
  } else {
    UpdateScrollBar();
  }
}

// At a soft wrap one position is both the end of the upper line and the start of the lower;
// caretAtLineEnd chooses the upper. After a hard break the position belongs to the lower line
// alone, so the flag is ignored there.
SLine CEditBox::Impl::CaretLine() {
  EnsureLayout();
  SLine line = layout.LineContaining(caret);
  if (caretAtLineEnd && line.start == caret && caret > 0) {
    SLine above = layout.LineBefore(line);
    if (!above.HardBreak() && !above.last && above.next == caret) return above;
  }
  return line;
}

void CEditBox::Impl::EnsureCaretVisible() { ShowLine(CaretLine()); }

void CEditBox::Impl::RestartBlink() {
  caretShown = true;
  // The flash time is a full on and off cycle, so the timer takes half: 1000 ms toggles every 500.
  // Zero or less means a caret that does not blink.
  int flash = QGuiApplication::styleHints()->cursorFlashTime();
  if (flash > 0 && q->hasFocus())
    blink.start(flash / 2);
  else
    blink.stop();
}

void CEditBox::Impl::NotifyCaret() {
  if (!QAccessible::isActive()) return;
  QAccessibleTextCursorEvent caretEvent(q, caret);
  QAccessible::updateAccessibility(&caretEvent);
  QAccessibleTextSelectionEvent selection(q, SelStart(), SelEnd());
  QAccessible::updateAccessibility(&selection);
}

// Caret, anchor and caretAtLineEnd are set before EnsureCaretVisible, which reads them through
// CaretLine. With `extend` the anchor stays as it is, so callers that select a range set the
// anchor first. The remembered x is dropped unless the move is a vertical one.
void CEditBox::Impl::MoveCaret(std::int32_t pos, bool extend, bool atLineEnd, bool keepGoal) {
  pos = std::clamp(pos, 0, Length());
  caret = pos;
  if (!extend) anchor = pos;
  caretAtLineEnd = atLineEnd;
  buffer.BreakUndoRun();
  if (!keepGoal) goalX = -1;
  RestartBlink();
  EnsureCaretVisible();
  q->viewport()->update();
  NotifyCaret();
}

// In "a", CR, LF, "b" the step from 1 goes to 3. An unpaired surrogate or a lone CR or LF counts
// as one unit, and at the end the position stays put.
std::int32_t CEditBox::Impl::NextCharPos(std::int32_t pos) const {
  if (pos >= Length()) return Length();
  char16_t c = buffer.At(pos);
  char16_t next = pos + 1 < Length() ? buffer.At(pos + 1) : 0;
  bool pair = (c == u'\r' && next == u'\n') || (IsHighSurrogate(c) && IsLowSurrogate(next));
  return pos + (pair ? 2 : 1);
}

std::int32_t CEditBox::Impl::PrevCharPos(std::int32_t pos) const {
  if (pos <= 0) return 0;
  char16_t c = buffer.At(pos - 1);
  if (pos >= 2 && ((c == u'\n' && buffer.At(pos - 2) == u'\r') ||
                   (IsLowSurrogate(c) && IsHighSurrogate(buffer.At(pos - 2)))))
    return pos - 2;
  return pos - 1;
}

// In "ab  cd" the step from 0 passes the word to 2 and the blanks to 4. A break also ends the
// blanks, so the caret stops before it and the next step takes the break alone.
std::int32_t CEditBox::Impl::NextWordPos(std::int32_t pos) const {
  std::int32_t n = Length();
  if (pos >= n) return n;
  if (IsBreak(buffer.At(pos))) return NextCharPos(pos);
  if (!IsBlank(buffer.At(pos)))
    pos = buffer.FindForward(pos, n, [](char16_t c) { return IsBlank(c) || IsBreak(c); });
  return buffer.FindForward(pos, n, [](char16_t c) { return !IsBlank(c); });
}

// Skips blanks backwards, then the word: in "ab  cd" from 4, p becomes 2 and the result is 0.
// Where a break comes before the blanks, the first step stops right after the break, and the next,
// with p equal to pos, crosses it.
std::int32_t CEditBox::Impl::PrevWordPos(std::int32_t pos) const {
  if (pos <= 0) return 0;
  std::int32_t p = buffer.FindBackward(pos, 0, [](char16_t c) { return !IsBlank(c); }) + 1;
  if (p == 0) return 0;
  if (IsBreak(buffer.At(p - 1))) return p == pos ? PrevCharPos(p) : p;
  return buffer.FindBackward(p, 0, [](char16_t c) { return IsBlank(c) || IsBreak(c); }) + 1;
}

std::int32_t CEditBox::Impl::CaretX() { return layout.XOf(CaretLine(), caret); }

void CEditBox::Impl::MoveVertically(std::int32_t lines, bool extend) {
  // Taken once at the start of a run of vertical moves and kept through MoveCaret's keepGoal, so
  // passing a short line does not lose the column.
  if (goalX < 0) goalX = CaretX();
  const SLine current = CaretLine();
  SLine line = current;
  if (lines < 0) {
    line = LinesAbove(line, -lines);
  } else {
    for (std::int32_t i = 0; i < lines && !line.last; ++i) line = layout.LineAt(line.next);
  }
  if (line.start == current.start) return;
  std::int32_t pos = layout.PosAtX(line, goalX);
  // The end of a wrapped line is also the next line's start; without the flag the caret would show
  // one line too low.
  MoveCaret(pos, extend, pos == line.end && !line.HardBreak() && !line.last, true);
}

std::int32_t CEditBox::Impl::PosAt(QPoint viewportPoint, bool* atLineEnd) {
  EnsureLayout();
  int row = (viewportPoint.y() - kMarginTop) / lineHeight;
  SLine line = layout.LineAt(topPos);
  // Tested apart because integer division rounds towards zero: a point slightly above the text
  // would otherwise count as row 0. It takes the line above the top one instead.
  if (viewportPoint.y() < kMarginTop) {
    line = layout.LineBefore(line);
  } else {
    for (int i = 0; i < row && !line.last; ++i) line = layout.LineAt(line.next);
  }
  std::int32_t x = (viewportPoint.x() - kMarginLeft) * 64;
  std::int32_t pos = layout.PosAtX(line, x);
  if (atLineEnd) *atLineEnd = pos == line.end && !line.HardBreak() && !line.last;
  return pos;
}

// In "foo  bar" position 1 gives [0, 5) and position 3 gives [3, 5). A position at the end of the
// text takes its last unit, and the LF of a CR LF takes the pair.
void CEditBox::Impl::WordRange(std::int32_t pos, std::int32_t* from, std::int32_t* to) const {
  std::int32_t n = Length();
  *from = *to = std::clamp(pos, 0, n);
  if (n == 0) return;
  if (pos >= n) pos = n - 1;
  char16_t c = buffer.At(pos);
  if (IsBreak(c)) {
    if (c == u'\n' && pos > 0 && buffer.At(pos - 1) == u'\r') --pos;
    *from = pos;
    *to = NextCharPos(pos);
  } else if (IsBlank(c)) {
    *from = buffer.FindBackward(pos, 0, [](char16_t ch) { return !IsBlank(ch); }) + 1;
    *to = buffer.FindForward(pos, n, [](char16_t ch) { return !IsBlank(ch); });
  } else {
    auto edge = [](char16_t ch) { return IsBlank(ch) || IsBreak(ch); };
    *from = buffer.FindBackward(pos, 0, edge) + 1;
    std::int32_t end = buffer.FindForward(pos, n, edge);
    *to = buffer.FindForward(end, n, [](char16_t ch) { return !IsBlank(ch); });
  }
}

void CEditBox::Impl::SelectWordAt(std::int32_t pos) {
  WordRange(pos, &wordFrom, &wordTo);
  anchor = wordFrom;
  MoveCaret(wordTo, true);
}

void CEditBox::Impl::DragTo(std::int32_t pos, bool atLineEnd) {
  if (!wordDrag) {
    MoveCaret(pos, true, atLineEnd);
    return;
  }
  std::int32_t from = 0, to = 0;
  WordRange(pos, &from, &to);
  // The anchor switches to the far side of the first word. With that word at [10, 15), a drag to a
  // word at [4, 10) sets anchor 15 and caret 4; a drag to [15, 20) sets anchor 10 and caret 20.
  if (from < wordFrom) {
    anchor = wordTo;
    MoveCaret(from, true);
  } else {
    anchor = wordFrom;
    MoveCaret(std::max(to, wordTo), true);
  }
}

void CEditBox::Impl::SelectAll() {
  anchor = 0;
  MoveCaret(Length(), true);
}

// Call it after the buffer has changed. With topPos 500, replacing 10 units at 100 by 3 moves it
// to 493; removing 20 units at 490 puts it at 490. The last step snaps it to a line start, since
// the edit may have moved the wraps.
void CEditBox::Impl::TextChanged(std::int32_t pos, std::int32_t removed, std::int32_t inserted) {
  layout.OnEdit(pos);
  EnsureLayout();
  // The top line keeps its text where that is still there; an edit across it moves it to the
  // edit.
  if (topPos > pos) topPos = topPos >= pos + removed ? topPos - removed + inserted : pos;
  topPos = layout.LineContaining(topPos).start;
}

// The signal goes out last, when text, caret and view already agree.
void CEditBox::Impl::AfterUserEdit() {
  RestartBlink();
  EnsureCaretVisible();
  q->viewport()->update();
  NotifyCaret();
  emit q->userEdited();
}

bool CEditBox::Impl::Replace(std::int32_t from, std::int32_t to, std::u16string_view text,
                             EditKind kind) {
  bool ok = false;
  try {
    ok = ReplaceOrThrow(from, to, text, kind);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) QApplication::beep();
  return ok;
}

bool CEditBox::Impl::ReplaceOrThrow(std::int32_t from, std::int32_t to, std::u16string_view text,
                                    EditKind kind) {
  return ReplaceWithOrThrow(from, to, text, kind);
}

bool CEditBox::Impl::ReplaceOrThrow(std::int32_t from, std::int32_t to,
                                    std::basic_string_view<unsigned char> bytes, EditKind kind) {
  return ReplaceWithOrThrow(from, to, bytes, kind);
}

template <class Insert>
bool CEditBox::Impl::ReplaceWithOrThrow(std::int32_t from, std::int32_t to, Insert text,
                                        EditKind kind) {
  constexpr bool kBytes = std::is_same_v<Insert, std::basic_string_view<unsigned char>>;
  // `from` is clamped first because it is the lower bound for `to`; a reversed range becomes an
  // empty one at `from`.
  from = std::clamp(from, 0, Length());
  to = std::clamp(to, from, Length());
  // Nothing to change counts as success, without userEdited or an undo record.
  if (from == to && text.empty()) return true;
  QString removedText;
  bool accessible = QAccessible::isActive();
  // Copied before the edit, while the units are still in the buffer.
  if (accessible && to > from) removedText = TextAsQString(from, to);
  if constexpr (kBytes) {
    if (!buffer.ReplaceBytes(from, to - from, text, kind)) return false;
  } else {
    if (!buffer.Replace(from, to - from, text, kind)) return false;
  }
  TextChanged(from, to - from, static_cast<std::int32_t>(text.size()));
  std::int32_t end = from + static_cast<std::int32_t>(text.size());
  caret = anchor = end;
  caretAtLineEnd = false;
  goalX = -1;
  if (accessible) {
    if (to > from) {
      QAccessibleTextRemoveEvent removed(q, from, removedText);
      QAccessible::updateAccessibility(&removed);
    }
    if (!text.empty()) {
      QString insertedText;
      if constexpr (kBytes) {
        insertedText =
            QString::fromLatin1(reinterpret_cast<const char*>(text.data()), qsizetype(text.size()));
      } else {
        insertedText = QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
      }
      QAccessibleTextInsertEvent inserted(q, from, insertedText);
      QAccessible::updateAccessibility(&inserted);
    }
  }
  AfterUserEdit();
  return true;
}

bool CEditBox::Impl::ReplaceSelection(std::u16string_view text, EditKind kind) {
  return Replace(SelStart(), SelEnd(), text, kind);
}

bool CEditBox::Impl::Undo() {
  std::int32_t pos = 0, removed = 0, inserted = 0;
  QString before;
  bool accessible = QAccessible::isActive();
  try {
    if (!buffer.CanUndo()) return false;
    // The range that will change is known only once the buffer has undone it, so the whole text is
    // kept, and only when an assistive tool is listening.
    if (accessible) before = TextAsQString(0, Length());
    if (!buffer.Undo(&pos, &removed, &inserted)) {
      QApplication::beep();
      return false;
    }
  } catch (const std::bad_alloc&) {
    QApplication::beep();
    return false;
  }
  TextChanged(pos, removed, inserted);
  anchor = caret = pos + inserted;
  caretAtLineEnd = false;
  goalX = -1;
  if (accessible) {
    QAccessibleTextUpdateEvent update(q, pos, before.mid(pos, removed),
                                      TextAsQString(pos, pos + inserted));
    QAccessible::updateAccessibility(&update);
  }
  AfterUserEdit();
  return true;
}

QString CEditBox::Impl::TextAsQString(std::int32_t from, std::int32_t to) const {
  from = std::clamp(from, 0, Length());
  to = std::clamp(to, from, Length());
  QString out(to - from, Qt::Uninitialized);
  buffer.CopyUnits(from, to, reinterpret_cast<char16_t*>(out.data()));
  return out;
}

bool CEditBox::Impl::Copy() const {
  if (caret == anchor) return false;
  try {
    vellum::editbox::PutOnClipboard(buffer, SelStart(), SelEnd());
    return true;
  } catch (const std::bad_alloc&) {
    q->ReportOutOfMemory();
    return false;
  }
}

void CEditBox::Impl::Cut() {
  if (Copy()) ReplaceSelection({}, EditKind::Other);
}

void CEditBox::Impl::Paste() {
  using vellum::editbox::EPasteStatus;
  // A paste waiting for its text lets the event loop run: one at a time.
  if (pasting) {
    QApplication::beep();
    return;
  }
  pasting = true;
  // An event handled during the wait may delete the box. The pointer is then null, and no member
  // may be touched, not even `pasting`.
  const QPointer<CEditBox> box(q);
  vellum::editbox::SPasteResult clip = vellum::editbox::ReadClipboardText();
  if (!box) return;  // the box went while the text came
  pasting = false;
  switch (clip.status) {
    case EPasteStatus::NoText:
      return;
    case EPasteStatus::Failed:
      QApplication::beep();
      return;
    case EPasteStatus::OutOfMemory:
      q->ReportOutOfMemory();
      return;
    case EPasteStatus::Text:
      break;
  }
  bool ok = false;
  try {
    // Shown from 8 * 1,048,576 = 8,388,608 units. Its scope is the try block, so the cursor is
    // back before a shortage of memory is reported.
    const vellum::editbox::CWaitCursor wait(static_cast<std::int64_t>(clip.units.Size()) >=
                                            kLongWorkUnits);
    // Text that came as bytes goes in as bytes, without a UTF-16 copy.
    if (clip.units.Narrow()) {
      // The selection is read only now, so a caret moved during the wait decides where the text
      // goes. Calling the throwing form keeps a shortage of memory, which is reported, apart from
      // a text too long for the box, which beeps.
      ok = ReplaceOrThrow(SelStart(), SelEnd(), clip.units.Bytes(), EditKind::Other);
    } else {
      ok = ReplaceOrThrow(SelStart(), SelEnd(), clip.units.View(), EditKind::Other);
    }
  } catch (const std::bad_alloc&) {
    // The pasted text is freed first, so that its memory is available to whatever handles the
    // report.
    clip.units.Release();
    q->ReportOutOfMemory();
    return;
  }
  if (!ok) QApplication::beep();
}

void CEditBox::Impl::Clear() {
  if (caret != anchor) ReplaceSelection({}, EditKind::Other);
}

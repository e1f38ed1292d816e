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

#include "platform/sys/surrogates.h"
#include "platform/ui/editbox/clipboard.h"

using vellum::editbox::CTextBuffer;
using vellum::editbox::kMarginLeft;
using vellum::editbox::kMarginRight;
using vellum::editbox::kMarginTop;
using vellum::editbox::ToView;

namespace {
bool IsBreak(char16_t c) { return c == u'\r' || c == u'\n'; }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
}  // namespace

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

std::int32_t CEditBox::Impl::TextWidth() const {
  return std::max(1, q->viewport()->width() - kMarginLeft - kMarginRight) * 64;
}

void CEditBox::Impl::Relayout() {
  std::int32_t topPos = layoutViewportWidth < 0 ? 0 : layout.Line(top).start;
  layoutViewportWidth = q->viewport()->width();
  layout.Reset(TextWidth());
  top = topPos ? layout.IndexOf(topPos) : 0;
  UpdateScrollBar();
  q->viewport()->update();
}

void CEditBox::Impl::EnsureLayout() {
  if (layoutViewportWidth != q->viewport()->width()) Relayout();
}

int CEditBox::Impl::VisibleLines() const {
  return std::max(1, (q->viewport()->height() - kMarginTop) / lineHeight);
}

void CEditBox::Impl::UpdateScrollBar() {
  QScrollBar* bar = q->verticalScrollBar();
  int visible = VisibleLines();
  std::int32_t count = layout.LineCount();
  syncingScrollBar = true;
  bar->setRange(0, std::max(0, count - visible));
  bar->setPageStep(visible);
  bar->setSingleStep(1);
  bar->setValue(top);
  syncingScrollBar = false;
}

void CEditBox::Impl::SetTop(std::int32_t line) {
  EnsureLayout();
  std::int32_t actual = 0;
  layout.Line(std::max(0, line), &actual);
  if (layout.Exact()) actual = std::min(actual, std::max(0, layout.LineCount() - VisibleLines()));
  top = std::max(0, actual);
  UpdateScrollBar();
  q->viewport()->update();
}

std::int32_t CEditBox::Impl::CaretLine() {
  EnsureLayout();
  std::int32_t index = layout.IndexOf(caret);
  if (caretAtLineEnd && index > 0) {
    SLine line = layout.Line(index);
    if (line.start == caret) {
      SLine above = layout.Line(index - 1);
      if (!above.HardBreak() && !above.last && above.next == caret) return index - 1;
    }
  }
  return index;
}

void CEditBox::Impl::EnsureCaretVisible() {
  std::int32_t index = CaretLine();
  int visible = VisibleLines();
  if (index < top)
    SetTop(index);
  else if (index >= top + visible)
    SetTop(index - visible + 1);
  else
    UpdateScrollBar();
}

void CEditBox::Impl::RestartBlink() {
  caretShown = true;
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

std::int32_t CEditBox::Impl::NextWordPos(std::int32_t pos) const {
  std::int32_t n = Length();
  if (pos >= n) return n;
  if (IsBreak(buffer.At(pos))) return NextCharPos(pos);
  if (!IsBlank(buffer.At(pos)))
    pos = buffer.FindForward(pos, n, [](char16_t c) { return IsBlank(c) || IsBreak(c); });
  return buffer.FindForward(pos, n, [](char16_t c) { return !IsBlank(c); });
}

std::int32_t CEditBox::Impl::PrevWordPos(std::int32_t pos) const {
  if (pos <= 0) return 0;
  std::int32_t p = buffer.FindBackward(pos, 0, [](char16_t c) { return !IsBlank(c); }) + 1;
  if (p == 0) return 0;
  if (IsBreak(buffer.At(p - 1))) return p == pos ? PrevCharPos(p) : p;
  return buffer.FindBackward(p, 0, [](char16_t c) { return IsBlank(c) || IsBreak(c); }) + 1;
}

std::int32_t CEditBox::Impl::CaretX() {
  SLine line = layout.Line(CaretLine());
  return layout.XOf(line, caret);
}

void CEditBox::Impl::MoveVertically(std::int32_t lines, bool extend) {
  if (goalX < 0) goalX = CaretX();
  std::int32_t current = CaretLine();
  std::int32_t actual = 0;
  SLine line = layout.Line(std::max(0, current + lines), &actual);
  if (actual == current) return;
  std::int32_t pos = layout.PosAtX(line, goalX);
  MoveCaret(pos, extend, pos == line.end && !line.HardBreak() && !line.last, true);
}

std::int32_t CEditBox::Impl::PosAt(QPoint viewportPoint, bool* atLineEnd) {
  EnsureLayout();
  int row = (viewportPoint.y() - kMarginTop) / lineHeight;
  if (viewportPoint.y() < kMarginTop) row = -1;
  std::int32_t index = std::max(0, top + row);
  SLine line = layout.Line(index);
  std::int32_t x = (viewportPoint.x() - kMarginLeft) * 64;
  std::int32_t pos = layout.PosAtX(line, x);
  if (atLineEnd) *atLineEnd = pos == line.end && !line.HardBreak() && !line.last;
  return pos;
}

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
  from = std::clamp(from, 0, Length());
  to = std::clamp(to, from, Length());
  if (from == to && text.empty()) return true;
  QString removedText;
  bool accessible = QAccessible::isActive();
  if (accessible && to > from) removedText = TextAsQString(from, to);
  if (!buffer.Replace(from, to - from, text, kind)) return false;
  layout.OnEdit(from);
  EnsureLayout();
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
      QAccessibleTextInsertEvent inserted(
          q, from, QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size())));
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
    if (accessible) before = TextAsQString(0, Length());
    if (!buffer.Undo(&pos, &removed, &inserted)) {
      QApplication::beep();
      return false;
    }
  } catch (const std::bad_alloc&) {
    QApplication::beep();
    return false;
  }
  layout.OnEdit(pos);
  EnsureLayout();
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
  char16_t* dst = reinterpret_cast<char16_t*>(out.data());
  while (from < to) {
    CTextBuffer::Span span = buffer.SpanAt(from);
    std::int32_t n = std::min(span.length, to - from);
    std::copy_n(span.data, n, dst);
    dst += n;
    from += n;
  }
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
  const std::u16string_view text = clip.units.View();
  bool ok = false;
  try {
    const AfxWaitCursor wait(static_cast<std::int64_t>(text.size()) >= kAfxLongWorkUnits);
    ok = ReplaceOrThrow(SelStart(), SelEnd(), text, EditKind::Other);
  } catch (const std::bad_alloc&) {
    clip.units.Release();
    q->ReportOutOfMemory();
    return;
  }
  if (!ok) QApplication::beep();
}

void CEditBox::Impl::Clear() {
  if (caret != anchor) ReplaceSelection({}, EditKind::Other);
}

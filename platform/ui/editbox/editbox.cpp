// The edit box widget: its public methods and its Qt event handlers, which hand the work to the
// implementation object (editimpl.h).
#include "platform/ui/editbox/editbox.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaMethod>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>

#include "platform/sys/exception.h"
#include "platform/ui/editbox/accessible.h"
#include "platform/ui/editbox/clipboard.h"
#include "platform/ui/editbox/editimpl.h"

using vellum::editbox::CTextBuffer;
using vellum::editbox::kMarginLeft;
using vellum::editbox::kMarginTop;
using vellum::editbox::SLine;
using vellum::editbox::ToView;
using EditKind = CTextBuffer::EditKind;

namespace {
// Runs from every constructor, but the once flag lets only the first box of the process register
// the factory; later calls return at once.
void InstallAccessibility() {
  static std::once_flag once;
  std::call_once(once,
                 [] { QAccessible::installFactory(&vellum::editbox::EditBoxAccessibleFactory); });
}
}  // namespace

CEditBox::CEditBox(QWidget* parent) : QAbstractScrollArea(parent), d(new Impl(this)) {
  InstallAccessibility();
  // With one bar permanently shown and the other off, the viewport's width does not change as the
  // text grows or shrinks. The layout is made for that width, so a bar that came and went would
  // force the lines to be wrapped again.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  d->blink.callOnTimeout(this, [this] {
    d->caretShown = !d->caretShown;
    viewport()->update();
  });
  d->autoScroll.setInterval(50);
  // Keeps a drag going while the pointer rests above or below the view, where no mouse moves
  // arrive: each tick scrolls one step the way mouseMoveEvent chose. The pointer is asked for its
  // place afresh, and only after the scroll, so that PosAt() answers for the lines now shown.
  d->autoScroll.callOnTimeout(this, [this] {
    if (!d->dragging || !d->autoScrollDirection) return;
    d->ScrollBy(d->autoScrollDirection);
    QPoint at = viewport()->mapFromGlobal(QCursor::pos());
    bool atLineEnd = false;
    std::int32_t pos = d->PosAt(at, &atLineEnd);
    d->DragTo(pos, atLineEnd);
  });
  d->FontChanged();
}

CEditBox::~CEditBox() { delete d; }

// The shared path of the SetText overloads: `store` puts the new text into the buffer, and the
// rest brings the view back to its start. A std::length_error leaves as the memory exception and a
// std::bad_alloc passes through as it is; either way the caret, the scroll place and the layout
// have not been touched yet.
template <class Store>
void CEditBox::SetTextWith(Store&& store) {
  // Assistive tools hear of the change when both texts can be copied for them; the change itself
  // does not depend on it.
  QString before;
  bool accessible = QAccessible::isActive();
  try {
    if (accessible) before = d->TextAsQString(0, d->Length());
  } catch (const std::bad_alloc&) {
    accessible = false;
  }
  try {
    store(d->buffer);
  } catch (const std::length_error&) {
    AfxThrowMemoryException();
  }
  // The old positions may lie past the end of the new text, such as a caret at 500 when 10 units
  // replace it, so they return to 0 before the layout and the scroll bar are worked out again.
  d->caret = d->anchor = 0;
  d->caretAtLineEnd = false;
  d->goalX = -1;
  d->topPos = 0;
  d->preedit.clear();
  d->layoutViewportWidth = viewport()->width();
  d->layout.Reset(d->TextWidth());
  d->UpdateScrollBar();
  viewport()->update();
  // The text has changed by now, so running out of memory for the second copy costs only the
  // notification and must not reach the caller as a failure.
  if (accessible) {
    try {
      QAccessibleTextUpdateEvent update(this, 0, before, d->TextAsQString(0, d->Length()));
      QAccessible::updateAccessibility(&update);
    } catch (const std::bad_alloc&) {
    }
  }
}

void CEditBox::SetText(std::u16string text) {
  SetTextWith([&](CTextBuffer& buffer) { buffer.SetText(std::move(text)); });
}

void CEditBox::SetText(CLargeBuffer bytes, std::int32_t length, bool withoutBreaks) {
  SetTextWith(
      [&](CTextBuffer& buffer) { buffer.SetText(std::move(bytes), length, withoutBreaks); });
}

// The copy is complete before the buffer is touched, so the view may point into this box's own
// text, and a failed allocation leaves the box as it was.
void CEditBox::SetText(std::u16string_view text) { SetText(std::u16string(text)); }

void CEditBox::ReportOutOfMemory() {
  if (isSignalConnected(QMetaMethod::fromSignal(&CEditBox::outOfMemory)))
    emit outOfMemory();
  else
    QApplication::beep();
}

std::u16string CEditBox::GetText() const { return d->buffer.Text(); }
std::int32_t CEditBox::GetTextLength() const { return d->buffer.Length(); }
bool CEditBox::TextIsNarrow() const { return d->buffer.Narrow(); }
// No size is passed along, so `out` must have room for the whole text, GetTextLength() bytes.
void CEditBox::CopyNarrowText(char* out) const { d->buffer.CopyBytes(0, d->buffer.Length(), out); }
const CTextBuffer& CEditBox::Buffer() const { return d->buffer; }
// Gives one stretch of the text without copying it here; a caller walks on by adding the returned
// length to `pos`.
std::int32_t CEditBox::GetTextRun(std::int32_t pos, const unsigned char** bytes,
                                  const char16_t** units) const {
  const CTextBuffer::Span s = d->buffer.SpanAt(pos);
  *bytes = s.bytes;
  *units = s.units;
  return s.length;
}

void CEditBox::GetSel(std::int32_t& start, std::int32_t& end) const {
  start = d->SelStart();
  end = d->SelEnd();
}
std::int32_t CEditBox::GetCaretPos() const { return d->caret; }

// The anchor is set first, because MoveCaret() with true leaves it in place, as a click with Shift
// does. The clamp takes an anchor of -1 to 0, not to the end of the text.
void CEditBox::SetSel(std::int32_t anchor, std::int32_t caret) {
  d->anchor = std::clamp(anchor, 0, d->Length());
  d->MoveCaret(caret, true);
}

void CEditBox::SelectAll() { d->SelectAll(); }

std::u16string CEditBox::GetTextRange(std::int32_t from, std::int32_t to) const {
  return d->buffer.Text(from, to);
}

bool CEditBox::ReplaceRange(std::int32_t from, std::int32_t to, std::u16string_view text) {
  return d->Replace(from, to, text, EditKind::Other);
}
bool CEditBox::ReplaceSel(std::u16string_view text) {
  return d->ReplaceSelection(text, EditKind::Other);
}
bool CEditBox::CanUndo() const { return d->buffer.CanUndo(); }
bool CEditBox::Undo() { return d->Undo(); }
void CEditBox::Copy() const { d->Copy(); }
void CEditBox::Cut() { d->Cut(); }
void CEditBox::Paste() { d->Paste(); }
void CEditBox::Clear() { d->Clear(); }

// Asking for the line of the text's very end makes the layout reach that far before the lines are
// counted; without it the count could rest on text not laid out yet. The scroll bar then follows
// what was learnt. On a long text this can be costly.
std::int32_t CEditBox::GetLineCount() const {
  d->EnsureLayout();
  d->layout.IndexOf(d->Length());
  d->UpdateScrollBar();
  return d->layout.LineCount();
}
std::int32_t CEditBox::LineFromChar(std::int32_t pos) const {
  d->EnsureLayout();
  return d->layout.IndexOf(pos);
}
std::int32_t CEditBox::LineIndex(std::int32_t line) const {
  d->EnsureLayout();
  return d->layout.Line(line).start;
}
std::int32_t CEditBox::LineEnd(std::int32_t line) const {
  d->EnsureLayout();
  return d->layout.Line(line).end;
}
// The view's top is kept as a text position, not as a line number, so its line has to be looked up
// in the current layout.
std::int32_t CEditBox::GetFirstVisibleLine() const {
  d->EnsureLayout();
  return d->layout.IndexOf(d->topPos);
}

QRect CEditBox::CharRect(std::int32_t pos) const {
  d->EnsureLayout();
  pos = std::clamp(pos, 0, d->Length());
  SLine line = d->layout.LineContaining(pos);
  // Off the screen the row is reckoned from the lines' numbers, estimated where the text is not
  // laid out.
  int row = d->RowOf(line);
  if (row < 0) row = d->layout.EstimateIndexOf(pos) - d->layout.EstimateIndexOf(d->topPos);
  std::int32_t x = d->layout.XOf(line, pos);
  // A position at the end of its line has no character to measure, so its cell is as wide as a
  // space.
  std::int32_t width = d->advances.Space();
  if (pos < line.end) {
    std::int32_t units = 1;
    width = d->layout.AdvanceAt(pos, x, &units);
  }
  // Layout distances are in 64ths of a pixel: x = 640 and width = 500 give an offset of 10 pixels
  // and a width of 7. The width is at least 1, so a character without an advance still has a cell.
  QRect cell(kMarginLeft + x / 64, kMarginTop + row * d->lineHeight, std::max(1, width / 64),
             d->lineHeight);
  return cell.translated(viewport()->geometry().topLeft());
}

std::int32_t CEditBox::CharFromPos(QPoint point) const {
  return d->PosAt(point - viewport()->geometry().topLeft(), nullptr);
}

void CEditBox::ScrollToPos(std::int32_t pos) {
  d->EnsureLayout();
  d->ShowLine(d->layout.LineContaining(pos));
}

bool CEditBox::event(QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(e);
    // Tab and Shift+Tab belong to the dialog's navigation, which the parent carries out.
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      key->ignore();
      return false;
    }
  } else if (e->type() == QEvent::ShortcutOverride) {
    // Accepting the override makes Qt deliver the key as an ordinary key press, so a window
    // shortcut on the same keys does not take it.
    if (Impl::ClaimsBeforeShortcuts(*static_cast<QKeyEvent*>(e))) {
      e->accept();
      return true;
    }
  } else if (e->type() == QEvent::Paint && PaintFrameOnDevicePixels()) {
    return true;
  }
  return QAbstractScrollArea::event(e);
}

void CEditBox::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  // A new width can wrap the lines differently, so the layout is brought up to date before the
  // scroll bar is set from it.
  d->EnsureLayout();
  d->UpdateScrollBar();
}

void CEditBox::scrollContentsBy(int, int dy) {
  if (d->syncingScrollBar) return;
  // A step or a page moves by whole lines from the lines shown; a drag goes to the line the
  // scroll bar's place stands for.
  if (std::abs(dy) <= d->VisibleLines()) {
    // Qt gives the movement of the contents, the opposite of the bar's: three lines down arrive as
    // dy = -3 and become ScrollBy(3).
    d->ScrollBy(-dy);
  } else {
    d->EnsureLayout();
    d->SetTopPos(d->layout.StartOfLine(verticalScrollBar()->value()));
  }
}

void CEditBox::changeEvent(QEvent* e) {
  QAbstractScrollArea::changeEvent(e);
  if (e->type() == QEvent::FontChange) d->FontChanged();
  if (e->type() == QEvent::StyleChange || e->type() == QEvent::PaletteChange)
    frameColour = QColor();
}

void CEditBox::keyPressEvent(QKeyEvent* e) {
  // The keypad flag is dropped so that the keypad's Home or Enter finds the same binding as the
  // main key.
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  e->accept();
  if (const Impl::SKeyBinding* binding = Impl::FindKeyBinding(e->key(), mods)) {
    // A binding without an action reserves the key for the parent: it is ignored here and never
    // reaches the typing code below.
    if (binding->action == nullptr)
      e->ignore();
    else
      (d->*binding->action)(mods.testFlag(Qt::ShiftModifier));
    return;
  }
  const QString text = e->text();
  if (Impl::TypesText(text, mods))
    d->ReplaceSelection(ToView(text), EditKind::Typing);
  else
    e->ignore();
}

void CEditBox::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  Qt::FocusReason reason = e->reason();
  if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
      reason == Qt::ShortcutFocusReason) {
    // Selects all as a dialog's edit box does, leaving the view where it is.
    d->anchor = 0;
    d->caret = d->Length();
    d->caretAtLineEnd = false;
    d->buffer.BreakUndoRun();
    // Qt tells assistive tools of the new focus only after this handler returns; a caret or
    // selection event before that would reach them as the focus change itself, unannounced.
    QMetaObject::invokeMethod(
        this, [this] { d->NotifyCaret(); }, Qt::QueuedConnection);
  }
  d->RestartBlink();
  viewport()->update();
}

void CEditBox::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  d->blink.stop();
  // The button's release may go elsewhere once the focus is lost, so the drag and its timer end
  // here.
  d->dragging = false;
  d->autoScroll.stop();
  viewport()->update();
}

void CEditBox::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    e->ignore();
    return;
  }
  // Where a line wraps, one position is both the end of a row and the start of the next; this flag
  // carries which of the two was clicked.
  bool atLineEnd = false;
  std::int32_t pos = d->PosAt(e->position().toPoint(), &atLineEnd);
  d->dragging = true;
  d->wordDrag = false;
  d->MoveCaret(pos, e->modifiers() & Qt::ShiftModifier, atLineEnd);
}

void CEditBox::mouseMoveEvent(QMouseEvent* e) {
  if (!d->dragging || !(e->buttons() & Qt::LeftButton)) return;
  QPoint at = e->position().toPoint();
  if (at.y() < 0)
    d->autoScrollDirection = -1;
  else if (at.y() >= viewport()->height())
    d->autoScrollDirection = 1;
  else
    d->autoScrollDirection = 0;
  // An active timer is left alone, since restarting it on every move would put off its next tick
  // for as long as the pointer kept moving.
  if (d->autoScrollDirection && !d->autoScroll.isActive()) d->autoScroll.start();
  if (!d->autoScrollDirection) d->autoScroll.stop();
  bool atLineEnd = false;
  std::int32_t pos = d->PosAt(at, &atLineEnd);
  d->DragTo(pos, atLineEnd);
}

void CEditBox::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    d->dragging = false;
    d->wordDrag = false;
    d->autoScroll.stop();
  }
}

// Qt sends this event in place of the second press, after the first release has ended the drag, so
// the drag is started again here, now by words.
void CEditBox::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  d->SelectWordAt(d->PosAt(e->position().toPoint(), nullptr));
  d->dragging = true;
  d->wordDrag = true;
}

void CEditBox::contextMenuEvent(QContextMenuEvent* e) {
  // On the heap and watched: the menu's loop may outlive the box (the dialog can close meanwhile).
  QPointer<CEditBox> self(this);
  QPointer<QMenu> menu(new QMenu(this));
  bool hasSel = d->caret != d->anchor;
  // Asked of the owner with the paste's own bound, the window painting meanwhile.
  const bool canPaste = vellum::editbox::ClipboardHasText();
  // The wait above can run the event loop, and the box may be destroyed in it. The menu is its
  // child and goes with it, so nothing is left to delete.
  if (!self) return;
  menu->addAction(tr("&Undo"), this, [this] { d->Undo(); })->setEnabled(d->buffer.CanUndo());
  menu->addSeparator();
  menu->addAction(tr("Cu&t"), this, [this] { Cut(); })->setEnabled(hasSel);
  menu->addAction(tr("&Copy"), this, [this] { d->Copy(); })->setEnabled(hasSel);
  menu->addAction(tr("&Paste"), this, [this] { d->Paste(); })->setEnabled(canPaste);
  menu->addAction(tr("&Delete"), this, [this] { d->Clear(); })->setEnabled(hasSel);
  menu->addSeparator();
  menu->addAction(tr("Select &All"), this, [this] { d->SelectAll(); })
      ->setEnabled(d->Length() > 0 && !(d->SelStart() == 0 && d->SelEnd() == d->Length()));
  QPoint at = e->globalPos();
  // A menu opened from the keyboard appears under the caret, as the pointer may be anywhere.
  if (e->reason() != QContextMenuEvent::Mouse) at = mapToGlobal(CharRect(d->caret).bottomLeft());
  d->menuOpen = true;
  menu->exec(at);
  delete menu.data();
  if (!self) return;
  d->menuOpen = false;
  viewport()->update();
}

void CEditBox::inputMethodEvent(QInputMethodEvent* e) {
  QString commit = e->commitString();
  // An event that carries only preedit text leaves the buffer alone; an empty commit with a
  // replacement length deletes that range.
  if (!commit.isEmpty() || e->replacementLength()) {
    std::int32_t from = d->SelStart(), to = d->SelEnd();
    if (e->replacementLength() || e->replacementStart()) {
      // The replacement is given relative to the caret: with the caret at 10, a start of -3 and a
      // length of 3 replace [7, 10). Both ends are clamped to the text, and `to` is never before
      // `from`.
      from = std::clamp<std::int32_t>(d->caret + e->replacementStart(), 0, d->Length());
      to = std::clamp<std::int32_t>(from + e->replacementLength(), from, d->Length());
    }
    d->Replace(from, to, ToView(commit), EditKind::Other);
  }
  // The composition is held beside the buffer, so it enters neither the text nor the undo history
  // until it is committed.
  d->preedit = e->preeditString();
  viewport()->update();
  e->accept();
}

QVariant CEditBox::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImHints:
      return int(Qt::ImhMultiLine);
    case Qt::ImFont:
      return d->drawFont;
    case Qt::ImCursorRectangle: {
      QRect cell = CharRect(d->caret);
      cell.setWidth(1);
      return cell;
    }
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
    case Qt::ImSurroundingText:
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor: {
      // The caret's line stands for the surrounding text, so a huge text is never copied.
      SLine line = d->CaretLine();
      std::int32_t from = line.start, to = line.end;
      // Positions count from the start of the line, like the text returned: on a line [100, 180),
      // a caret at 110 gives 10, and an anchor at 40 is clamped to the line and gives 0.
      if (query == Qt::ImCursorPosition) return d->caret - from;
      if (query == Qt::ImAnchorPosition) return std::clamp(d->anchor, from, to) - from;
      if (query == Qt::ImTextBeforeCursor) return d->TextAsQString(from, d->caret);
      if (query == Qt::ImTextAfterCursor) return d->TextAsQString(d->caret, to);
      return d->TextAsQString(from, to);
    }
    case Qt::ImCurrentSelection: {
      // At most 1,048,576 units of the selection are handed over, which bounds the copy for a huge
      // one.
      std::int32_t to = std::min(d->SelEnd(), d->SelStart() + (1 << 20));
      return d->TextAsQString(d->SelStart(), to);
    }
    case Qt::ImMaximumTextLength:
      return QVariant();
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}

// Override cursors form a stack, so m_shown records whether this object pushed one, and the
// destructor pops only then. Without an application object nothing is shown.
vellum::editbox::CWaitCursor::CWaitCursor(bool show)
    : m_shown(show && QGuiApplication::instance() != nullptr) {
  if (!m_shown) return;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // The work that follows keeps the event loop from running: the display gets the cursor now.
  QGuiApplication::sync();
}

vellum::editbox::CWaitCursor::~CWaitCursor() {
  if (m_shown) QGuiApplication::restoreOverrideCursor();
}

#include "platform/ui/editbox.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleHints>
#include <QStyleOptionFrame>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>

#include "platform/sys/exception.h"
#include "platform/sys/surrogates.h"
#include "platform/ui/editbox/accessible.h"
#include "platform/ui/editbox/layout.h"
#include "platform/ui/editbox/textbuffer.h"

using vellum::editbox::CAdvances;
using vellum::editbox::CLayout;
using vellum::editbox::CTextBuffer;
using vellum::editbox::SLine;
using EditKind = CTextBuffer::EditKind;

namespace {
constexpr int kMarginLeft = 2;
constexpr int kMarginRight = 2;
constexpr int kMarginTop = 1;

bool IsBreak(char16_t c) { return c == u'\r' || c == u'\n'; }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view ToView(const QString& s) {
  return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())};
}
}  // namespace

struct CEditBox::Impl {
  explicit Impl(CEditBox* box) : q(box) {}

  CEditBox* q;
  CTextBuffer buffer;
  CAdvances advances;
  CLayout layout{buffer, advances};
  QFont drawFont;
  int lineHeight = 1;
  int ascent = 0;
  int layoutViewportWidth = -1;

  std::int32_t caret = 0;
  std::int32_t anchor = 0;
  // A caret at a wrap shows at the end of the upper line (after End, or a click past that end).
  bool caretAtLineEnd = false;
  std::int32_t goalX = -1;  // kept across Up/Down, 1/64 pixel
  std::int32_t top = 0;     // first visible line

  bool caretShown = true;
  QTimer blink;
  QTimer autoScroll;
  int autoScrollDirection = 0;
  bool dragging = false;
  bool wordDrag = false;
  std::int32_t wordFrom = 0, wordTo = 0;  // the double-clicked word
  bool syncingScrollBar = false;
  bool menuOpen = false;
  QString preedit;

  std::int32_t Length() const { return buffer.Length(); }
  std::int32_t SelStart() const { return std::min(caret, anchor); }
  std::int32_t SelEnd() const { return std::max(caret, anchor); }

  void FontChanged() {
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

  std::int32_t TextWidth() const {
    return std::max(1, q->viewport()->width() - kMarginLeft - kMarginRight) * 64;
  }

  // Lays the text out afresh for the current width and font, keeping the top line's text in view.
  void Relayout() {
    std::int32_t topPos = layoutViewportWidth < 0 ? 0 : layout.Line(top).start;
    layoutViewportWidth = q->viewport()->width();
    layout.Reset(TextWidth());
    top = topPos ? layout.IndexOf(topPos) : 0;
    UpdateScrollBar();
    q->viewport()->update();
  }

  void EnsureLayout() {
    if (layoutViewportWidth != q->viewport()->width()) Relayout();
  }

  int VisibleLines() const {
    return std::max(1, (q->viewport()->height() - kMarginTop) / lineHeight);
  }

  void UpdateScrollBar() {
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

  void SetTop(std::int32_t line) {
    EnsureLayout();
    std::int32_t actual = 0;
    layout.Line(std::max(0, line), &actual);
    if (layout.Exact()) actual = std::min(actual, std::max(0, layout.LineCount() - VisibleLines()));
    top = std::max(0, actual);
    UpdateScrollBar();
    q->viewport()->update();
  }

  std::int32_t CaretLine() {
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

  void EnsureCaretVisible() {
    std::int32_t index = CaretLine();
    int visible = VisibleLines();
    if (index < top)
      SetTop(index);
    else if (index >= top + visible)
      SetTop(index - visible + 1);
    else
      UpdateScrollBar();
  }

  void RestartBlink() {
    caretShown = true;
    int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (flash > 0 && q->hasFocus())
      blink.start(flash / 2);
    else
      blink.stop();
  }

  void NotifyCaret() {
    if (!QAccessible::isActive()) return;
    QAccessibleTextCursorEvent caretEvent(q, caret);
    QAccessible::updateAccessibility(&caretEvent);
    QAccessibleTextSelectionEvent selection(q, SelStart(), SelEnd());
    QAccessible::updateAccessibility(&selection);
  }

  void MoveCaret(std::int32_t pos, bool extend, bool atLineEnd = false, bool keepGoal = false) {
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

  // A character, a surrogate pair or a CR LF: what one arrow press or one Delete takes.
  std::int32_t NextCharPos(std::int32_t pos) const {
    if (pos >= Length()) return Length();
    char16_t c = buffer.At(pos);
    char16_t next = pos + 1 < Length() ? buffer.At(pos + 1) : 0;
    bool pair = (c == u'\r' && next == u'\n') || (IsHighSurrogate(c) && IsLowSurrogate(next));
    return pos + (pair ? 2 : 1);
  }
  std::int32_t PrevCharPos(std::int32_t pos) const {
    if (pos <= 0) return 0;
    char16_t c = buffer.At(pos - 1);
    if (pos >= 2 &&
        ((c == u'\n' && buffer.At(pos - 2) == u'\r') || (IsLowSurrogate(c) && IsHighSurrogate(buffer.At(pos - 2)))))
      return pos - 2;
    return pos - 1;
  }

  // Ctrl+Right: past the rest of the word and the blanks after it; a line break is a word.
  std::int32_t NextWordPos(std::int32_t pos) const {
    std::int32_t n = Length();
    if (pos >= n) return n;
    if (IsBreak(buffer.At(pos))) return NextCharPos(pos);
    if (!IsBlank(buffer.At(pos)))
      pos = buffer.FindForward(pos, n, [](char16_t c) { return IsBlank(c) || IsBreak(c); });
    return buffer.FindForward(pos, n, [](char16_t c) { return !IsBlank(c); });
  }
  std::int32_t PrevWordPos(std::int32_t pos) const {
    if (pos <= 0) return 0;
    std::int32_t p = buffer.FindBackward(pos, 0, [](char16_t c) { return !IsBlank(c); }) + 1;
    if (p == 0) return 0;
    if (IsBreak(buffer.At(p - 1))) return p == pos ? PrevCharPos(p) : p;
    return buffer.FindBackward(p, 0, [](char16_t c) { return IsBlank(c) || IsBreak(c); }) + 1;
  }

  // The current caret's x in its line, for Up/Down.
  std::int32_t CaretX() {
    SLine line = layout.Line(CaretLine());
    return layout.XOf(line, caret);
  }

  // Up, Down, Page Up, Page Down: to the line `lines` away at the remembered x; nothing past the
  // first or last line.
  void MoveVertically(std::int32_t lines, bool extend) {
    if (goalX < 0) goalX = CaretX();
    std::int32_t current = CaretLine();
    std::int32_t actual = 0;
    SLine line = layout.Line(std::max(0, current + lines), &actual);
    if (actual == current) return;
    std::int32_t pos = layout.PosAtX(line, goalX);
    MoveCaret(pos, extend, pos == line.end && !line.HardBreak() && !line.last, true);
  }

  std::int32_t PosAt(QPoint viewportPoint, bool* atLineEnd) {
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

  // The word under `pos` with the blanks after it, a run of blanks, or a line break.
  void WordRange(std::int32_t pos, std::int32_t* from, std::int32_t* to) const {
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

  void SelectWordAt(std::int32_t pos) {
    WordRange(pos, &wordFrom, &wordTo);
    anchor = wordFrom;
    MoveCaret(wordTo, true);
  }

  // A drag after a double-click grows the selection by whole words, the first word kept.
  void DragTo(std::int32_t pos, bool atLineEnd) {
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

  // Every change to the content passes here.
  // The view's share of every edit the user makes, and the box's change notification.
  void AfterUserEdit() {
    RestartBlink();
    EnsureCaretVisible();
    q->viewport()->update();
    NotifyCaret();
    emit q->userEdited();
  }

  bool Replace(std::int32_t from, std::int32_t to, std::u16string_view text, EditKind kind) {
    from = std::clamp(from, 0, Length());
    to = std::clamp(to, from, Length());
    if (from == to && text.empty()) return true;
    QString removedText;
    bool accessible = QAccessible::isActive();
    bool ok = false;
    try {
      if (accessible && to > from) removedText = TextAsQString(from, to);
      ok = buffer.Replace(from, to - from, text, kind);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    if (!ok) {
      QApplication::beep();
      return false;
    }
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

  bool ReplaceSelection(std::u16string_view text, EditKind kind) {
    return Replace(SelStart(), SelEnd(), text, kind);
  }

  bool Undo() {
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

  // Straight from the pieces into the string the clipboard keeps: a big selection is copied once.
  QString TextAsQString(std::int32_t from, std::int32_t to) const {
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

  // False when nothing is selected or the copy could not be made (then the clipboard is as it
  // was, and a cut deletes nothing).
  bool Copy() const {
    if (caret == anchor) return false;
    try {
      QGuiApplication::clipboard()->setText(TextAsQString(SelStart(), SelEnd()));
      return true;
    } catch (const std::bad_alloc&) {
      QApplication::beep();
      return false;
    }
  }

  void Cut() {
    if (Copy()) ReplaceSelection({}, EditKind::Other);
  }

  void Paste() {
    QString text;
    try {
      text = QGuiApplication::clipboard()->text();
    } catch (const std::bad_alloc&) {
      QApplication::beep();
      return;
    }
    if (text.isEmpty()) return;
    const AfxWaitCursor wait(text.size() >= kAfxLongWorkUnits);
    ReplaceSelection(ToView(text), EditKind::Other);
  }

  void Clear() {
    if (caret != anchor) ReplaceSelection({}, EditKind::Other);
  }

  void SelectAll() {
    anchor = 0;
    MoveCaret(Length(), true);
  }

  void DrawLine(QPainter& p, const SLine& line, int y, std::int32_t s0, std::int32_t s1) {
    const QPalette& pal = q->palette();
    std::u16string text;
    buffer.Copy(line.start, line.end, text);
    const int baseline = y + ascent;
    std::int32_t x = 0;
    QString run;
    std::int32_t runX = 0;
    bool runSelected = false;
    auto flush = [&]() {
      if (run.isEmpty()) return;
      qreal left = kMarginLeft + runX / 64.0;
      if (runSelected) {
        p.fillRect(QRectF(left, y, (x - runX) / 64.0, lineHeight), pal.brush(QPalette::Highlight));
        p.setPen(pal.color(QPalette::HighlightedText));
      } else {
        p.setPen(pal.color(QPalette::Text));
      }
      p.drawText(QPointF(left, baseline), run);
      run.clear();
    };
    const std::int32_t n = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < n;) {
      std::int32_t pos = line.start + i;
      bool selected = pos >= s0 && pos < s1;
      if (selected != runSelected) {
        flush();
        runSelected = selected;
        runX = x;
      }
      std::int32_t units = 1;
      std::int32_t a = layout.AdvanceAt(pos, x, &units);
      char16_t c = text[static_cast<std::size_t>(i)];
      if (c == u'\t') {
        flush();
        if (selected)
          p.fillRect(QRectF(kMarginLeft + x / 64.0, y, a / 64.0, lineHeight),
                     pal.brush(QPalette::Highlight));
        x += a;
        runX = x;
      } else {
        if (run.isEmpty()) runX = x;
        if (units == 2) {
          run.append(QChar(c));
          run.append(QChar(text[static_cast<std::size_t>(i) + 1]));
        } else {
          run.append(CAdvances::ShowsAsReplacement(c) ? QChar(CAdvances::kReplacement) : QChar(c));
        }
        x += a;
      }
      i += units;
    }
    flush();
    // A selected line break shows as a space-wide block after the line.
    if (line.HardBreak() && line.end >= s0 && line.end < s1)
      p.fillRect(QRectF(kMarginLeft + x / 64.0, y, advances.Space() / 64.0, lineHeight),
                 pal.brush(QPalette::Highlight));
  }
};

namespace {
void InstallAccessibility() {
  static std::once_flag once;
  std::call_once(once,
                 [] { QAccessible::installFactory(&vellum::editbox::EditBoxAccessibleFactory); });
}
}  // namespace

CEditBox::CEditBox(QWidget* parent) : QAbstractScrollArea(parent), d(new Impl(this)) {
  InstallAccessibility();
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
  d->autoScroll.callOnTimeout(this, [this] {
    if (!d->dragging || !d->autoScrollDirection) return;
    d->SetTop(d->top + d->autoScrollDirection);
    QPoint at = viewport()->mapFromGlobal(QCursor::pos());
    bool atLineEnd = false;
    std::int32_t pos = d->PosAt(at, &atLineEnd);
    d->DragTo(pos, atLineEnd);
  });
  d->FontChanged();
}

CEditBox::~CEditBox() { delete d; }

void CEditBox::SetText(std::u16string text) {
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
    d->buffer.SetText(std::move(text));
  } catch (const std::length_error&) {
    AfxThrowMemoryException();
  }
  d->caret = d->anchor = 0;
  d->caretAtLineEnd = false;
  d->goalX = -1;
  d->top = 0;
  d->preedit.clear();
  d->layoutViewportWidth = viewport()->width();
  d->layout.Reset(d->TextWidth());
  d->UpdateScrollBar();
  viewport()->update();
  if (accessible) {
    try {
      QAccessibleTextUpdateEvent update(this, 0, before, d->TextAsQString(0, d->Length()));
      QAccessible::updateAccessibility(&update);
    } catch (const std::bad_alloc&) {
    }
  }
}

void CEditBox::SetText(std::u16string_view text) { SetText(std::u16string(text)); }

std::u16string CEditBox::GetText() const { return d->buffer.Text(); }
std::int32_t CEditBox::GetTextLength() const { return d->buffer.Length(); }
const CTextBuffer& CEditBox::Buffer() const { return d->buffer; }

void CEditBox::GetSel(std::int32_t& start, std::int32_t& end) const {
  start = d->SelStart();
  end = d->SelEnd();
}
std::int32_t CEditBox::GetCaretPos() const { return d->caret; }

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

AfxWaitCursor::AfxWaitCursor(bool show) : m_shown(show && QGuiApplication::instance() != nullptr) {
  if (!m_shown) return;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // The work that follows keeps the event loop from running: the display gets the cursor now.
  QGuiApplication::sync();
}

AfxWaitCursor::~AfxWaitCursor() {
  if (m_shown) QGuiApplication::restoreOverrideCursor();
}
void CEditBox::Clear() { d->Clear(); }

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
std::int32_t CEditBox::GetFirstVisibleLine() const { return d->top; }

QRect CEditBox::CharRect(std::int32_t pos) const {
  d->EnsureLayout();
  pos = std::clamp(pos, 0, d->Length());
  std::int32_t index = d->layout.IndexOf(pos);
  SLine line = d->layout.Line(index);
  std::int32_t x = d->layout.XOf(line, pos);
  std::int32_t width = d->advances.Space();
  if (pos < line.end) {
    std::int32_t units = 1;
    width = d->layout.AdvanceAt(pos, x, &units);
  }
  QRect cell(kMarginLeft + x / 64, kMarginTop + (index - d->top) * d->lineHeight,
             std::max(1, width / 64), d->lineHeight);
  return cell.translated(viewport()->geometry().topLeft());
}

std::int32_t CEditBox::CharFromPos(QPoint point) const {
  return d->PosAt(point - viewport()->geometry().topLeft(), nullptr);
}

void CEditBox::ScrollToPos(std::int32_t pos) {
  d->EnsureLayout();
  std::int32_t index = d->layout.IndexOf(pos);
  int visible = d->VisibleLines();
  if (index < d->top)
    d->SetTop(index);
  else if (index >= d->top + visible)
    d->SetTop(index - visible + 1);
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
    auto* key = static_cast<QKeyEvent*>(e);
    Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    bool ctrl = mods & Qt::ControlModifier;
    bool alt = mods & Qt::AltModifier;
    int k = key->key();
    bool ours = false;
    if (ctrl && !alt) {
      ours = k == Qt::Key_C || k == Qt::Key_X || k == Qt::Key_V || k == Qt::Key_Z ||
             k == Qt::Key_A || k == Qt::Key_Insert || k == Qt::Key_Left || k == Qt::Key_Right ||
             k == Qt::Key_Home || k == Qt::Key_End || k == Qt::Key_Return || k == Qt::Key_Enter ||
             k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_Tab;
    } else if (!alt) {
      ours = k == Qt::Key_Insert || k == Qt::Key_Delete || k == Qt::Key_Backspace ||
             k == Qt::Key_Home || k == Qt::Key_End || k == Qt::Key_Left || k == Qt::Key_Right ||
             k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_PageUp || k == Qt::Key_PageDown ||
             (!key->text().isEmpty() && key->text().at(0).unicode() >= 0x20 &&
              key->text().at(0).unicode() != 0x7F);
    } else {
      ours = k == Qt::Key_Backspace && !ctrl;
    }
    if (ours) {
      e->accept();
      return true;
    }
  } else if (e->type() == QEvent::Paint && PaintFrameOnDevicePixels()) {
    return true;
  }
  return QAbstractScrollArea::event(e);
}

// At a fractional scale the style's one-pixel frame falls between device pixels and some of its
// sides vanish. There the frame is drawn here instead, in the style's colour, as a line of whole
// device pixels around the box's device rectangle, with the box's background inside it up to the
// viewport and scroll bar, which paint over it.
bool CEditBox::PaintFrameOnDevicePixels() {
  const qreal dpr = devicePixelRatioF();
  if (frameWidth() == 0 || dpr == std::floor(dpr)) return false;
  if (!frameColour.isValid()) {
    // The style's frame, drawn at 1x, gives its colour at the middle of the left side.
    QImage sample(16, 16, QImage::Format_ARGB32_Premultiplied);
    sample.fill(palette().color(QPalette::Window));
    QStyleOptionFrame option;
    initStyleOption(&option);
    option.rect = sample.rect();
    QPainter sp(&sample);
    style()->drawControl(QStyle::CE_ShapedFrame, &option, &sp, this);
    sp.end();
    frameColour = sample.pixelColor(0, 8);
  }
  QPainter p(this);
  const QTransform toDevice = p.deviceTransform();
  p.setWorldTransform(toDevice.inverted());
  const QRectF outer = toDevice.mapRect(QRectF(rect()));
  const QRect box(QPoint(qRound(outer.left()), qRound(outer.top())),
                  QPoint(qRound(outer.right()) - 1, qRound(outer.bottom()) - 1));
  const int line = std::max(1, static_cast<int>(std::floor(frameWidth() * dpr)));
  p.fillRect(box, frameColour);
  p.fillRect(box.adjusted(line, line, -line, -line), palette().brush(QPalette::Base));
  return true;
}

void CEditBox::paintEvent(QPaintEvent*) {
  d->EnsureLayout();
  QPainter p(viewport());
  p.setFont(d->drawFont);
  bool showSelection = hasFocus() || d->menuOpen;
  std::int32_t s0 = showSelection ? d->SelStart() : 0;
  std::int32_t s1 = showSelection ? d->SelEnd() : 0;
  std::int32_t caretLine = hasFocus() ? d->CaretLine() : -1;
  std::int32_t index = 0;
  SLine line = d->layout.Line(d->top, &index);
  const int height = viewport()->height();
  for (int y = kMarginTop; y < height; y += d->lineHeight, ++index) {
    d->DrawLine(p, line, y, s0, s1);
    if (index == caretLine) {
      qreal x = kMarginLeft + d->layout.XOf(line, d->caret) / 64.0;
      if (!d->preedit.isEmpty()) {
        QFontMetricsF fm(d->drawFont);
        qreal w = fm.horizontalAdvance(d->preedit);
        p.fillRect(QRectF(x, y, w, d->lineHeight), palette().brush(QPalette::Base));
        p.setPen(palette().color(QPalette::Text));
        p.drawText(QPointF(x, y + d->ascent), d->preedit);
        p.drawLine(QPointF(x, y + d->lineHeight - 1), QPointF(x + w, y + d->lineHeight - 1));
        x += w;
      }
      if (d->caretShown)
        p.fillRect(QRectF(x, y, 1, d->lineHeight), palette().color(QPalette::Text));
    }
    if (line.last) break;
    line = d->layout.LineAt(line.next);
  }
}

void CEditBox::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  d->EnsureLayout();
  d->UpdateScrollBar();
}

void CEditBox::scrollContentsBy(int, int) {
  if (d->syncingScrollBar) return;
  d->SetTop(verticalScrollBar()->value());
}

void CEditBox::changeEvent(QEvent* e) {
  QAbstractScrollArea::changeEvent(e);
  if (e->type() == QEvent::FontChange) d->FontChanged();
  if (e->type() == QEvent::StyleChange || e->type() == QEvent::PaletteChange)
    frameColour = QColor();
}

void CEditBox::keyPressEvent(QKeyEvent* e) {
  Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  const bool ctrl = mods & Qt::ControlModifier;
  const bool shift = mods & Qt::ShiftModifier;
  const bool alt = mods & Qt::AltModifier;
  const int key = e->key();
  e->accept();

  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (ctrl && !alt)
        d->ReplaceSelection(u"\r\n", EditKind::Other);
      else
        e->ignore();  // OK for the dialog
      return;
    case Qt::Key_Escape:
      e->ignore();
      return;
    case Qt::Key_Tab:
      if (ctrl && !alt && !shift)
        d->ReplaceSelection(u"\t", EditKind::Typing);
      else
        e->ignore();
      return;
    case Qt::Key_Backtab:
      e->ignore();
      return;
    default:
      break;
  }

  if (!alt) {
    if ((ctrl && key == Qt::Key_C) || (ctrl && !shift && key == Qt::Key_Insert)) {
      d->Copy();
      return;
    }
    if ((ctrl && key == Qt::Key_X) || (shift && !ctrl && key == Qt::Key_Delete)) {
      Cut();
      return;
    }
    if ((ctrl && key == Qt::Key_V) || (shift && !ctrl && key == Qt::Key_Insert)) {
      d->Paste();
      return;
    }
    if (ctrl && key == Qt::Key_Z) {
      d->Undo();
      return;
    }
    if (ctrl && key == Qt::Key_A) {
      d->SelectAll();
      return;
    }
  } else if (key == Qt::Key_Backspace && !ctrl) {
    d->Undo();
    return;
  }

  const std::int32_t caret = d->caret;
  const bool hasSel = d->caret != d->anchor;
  switch (key) {
    case Qt::Key_Left:
      if (!shift && hasSel && !ctrl)
        d->MoveCaret(d->SelStart(), false);
      else
        d->MoveCaret(ctrl ? d->PrevWordPos(caret) : d->PrevCharPos(caret), shift);
      return;
    case Qt::Key_Right:
      if (!shift && hasSel && !ctrl)
        d->MoveCaret(d->SelEnd(), false);
      else
        d->MoveCaret(ctrl ? d->NextWordPos(caret) : d->NextCharPos(caret), shift);
      return;
    case Qt::Key_Up:
      d->MoveVertically(-1, shift);
      return;
    case Qt::Key_Down:
      d->MoveVertically(1, shift);
      return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      std::int32_t page = d->VisibleLines() * (key == Qt::Key_PageUp ? -1 : 1);
      std::int32_t offset = d->CaretLine() - d->top;
      d->SetTop(d->top + page);
      d->MoveVertically(page, shift);
      if (offset >= 0 && offset < d->VisibleLines()) d->SetTop(d->CaretLine() - offset);
      return;
    }
    case Qt::Key_Home:
      if (ctrl) {
        d->MoveCaret(0, shift);
      } else {
        d->EnsureLayout();
        d->MoveCaret(d->layout.Line(d->CaretLine()).start, shift);
      }
      return;
    case Qt::Key_End:
      if (ctrl) {
        d->MoveCaret(d->Length(), shift);
      } else {
        d->EnsureLayout();
        SLine line = d->layout.Line(d->CaretLine());
        d->MoveCaret(line.end, shift, !line.HardBreak() && !line.last);
      }
      return;
    case Qt::Key_Backspace:
      if (hasSel)
        d->ReplaceSelection({}, EditKind::Other);
      else if (caret > 0)
        d->Replace(d->PrevCharPos(caret), caret, {}, EditKind::BackDelete);
      return;
    case Qt::Key_Delete:
      if (hasSel)
        d->ReplaceSelection({}, EditKind::Other);
      else if (caret < d->Length())
        d->Replace(caret, d->NextCharPos(caret), {}, EditKind::ForwardDelete);
      return;
    default:
      break;
  }

  QString text = e->text();
  bool typed = !text.isEmpty() && (!(ctrl || alt) || (ctrl && alt));
  for (QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) typed = false;
  if (typed) {
    d->ReplaceSelection(ToView(text), EditKind::Typing);
    return;
  }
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
  d->dragging = false;
  d->autoScroll.stop();
  viewport()->update();
}

void CEditBox::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    e->ignore();
    return;
  }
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
  const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
  menu->addAction(tr("&Undo"), this, [this] { d->Undo(); })->setEnabled(d->buffer.CanUndo());
  menu->addSeparator();
  menu->addAction(tr("Cu&t"), this, [this] { Cut(); })->setEnabled(hasSel);
  menu->addAction(tr("&Copy"), this, [this] { d->Copy(); })->setEnabled(hasSel);
  menu->addAction(tr("&Paste"), this, [this] { d->Paste(); })->setEnabled(clip && clip->hasText());
  menu->addAction(tr("&Delete"), this, [this] { d->Clear(); })->setEnabled(hasSel);
  menu->addSeparator();
  menu->addAction(tr("Select &All"), this, [this] { d->SelectAll(); })
      ->setEnabled(d->Length() > 0 && !(d->SelStart() == 0 && d->SelEnd() == d->Length()));
  QPoint at = e->globalPos();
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
  if (!commit.isEmpty() || e->replacementLength()) {
    std::int32_t from = d->SelStart(), to = d->SelEnd();
    if (e->replacementLength() || e->replacementStart()) {
      from = std::clamp<std::int32_t>(d->caret + e->replacementStart(), 0, d->Length());
      to = std::clamp<std::int32_t>(from + e->replacementLength(), from, d->Length());
    }
    d->Replace(from, to, ToView(commit), EditKind::Other);
  }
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
      SLine line = d->layout.Line(d->CaretLine());
      std::int32_t from = line.start, to = line.end;
      if (query == Qt::ImCursorPosition) return d->caret - from;
      if (query == Qt::ImAnchorPosition) return std::clamp(d->anchor, from, to) - from;
      if (query == Qt::ImTextBeforeCursor) return d->TextAsQString(from, d->caret);
      if (query == Qt::ImTextAfterCursor) return d->TextAsQString(d->caret, to);
      return d->TextAsQString(from, to);
    }
    case Qt::ImCurrentSelection: {
      std::int32_t to = std::min(d->SelEnd(), d->SelStart() + (1 << 20));
      return d->TextAsQString(d->SelStart(), to);
    }
    case Qt::ImMaximumTextLength:
      return QVariant();
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}

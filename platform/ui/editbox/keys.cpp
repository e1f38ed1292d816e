// The edit box's keys: a table of which key, with which modifiers held and which not, does what;
// the rule for typed text; and, from the two, the keys the box claims before the window's
// shortcuts see them.
#include <QKeyEvent>

#include "platform/ui/editbox/editimpl.h"

namespace {
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;
}  // namespace

const CEditBox::Impl::SKeyBinding* CEditBox::Impl::FindKeyBinding(int key,
                                                                  Qt::KeyboardModifiers mods) {
  using I = Impl;
  // The first row that matches wins, so a key's row with modifiers comes before its plainer row.
  // A row that does not refuse Alt acts with it held too: Alt+Left moves as Left does.
  static constexpr SKeyBinding kBindings[] = {
      {Qt::Key_Return, kCtrl, kAlt, &I::OnCrLf},
      {Qt::Key_Return, kNone, kNone, nullptr},
      {Qt::Key_Enter, kCtrl, kAlt, &I::OnCrLf},
      {Qt::Key_Enter, kNone, kNone, nullptr},
      {Qt::Key_Escape, kNone, kNone, nullptr},
      {Qt::Key_Tab, kCtrl, kAlt | kShift, &I::OnTab},
      {Qt::Key_Tab, kNone, kNone, nullptr},
      {Qt::Key_Backtab, kNone, kNone, nullptr},

      {Qt::Key_C, kCtrl, kAlt, &I::OnCopy},
      {Qt::Key_Insert, kCtrl, kAlt | kShift, &I::OnCopy},
      {Qt::Key_X, kCtrl, kAlt, &I::OnCut},
      {Qt::Key_Delete, kShift, kAlt | kCtrl, &I::OnCut},
      {Qt::Key_V, kCtrl, kAlt, &I::OnPaste},
      {Qt::Key_Insert, kShift, kAlt | kCtrl, &I::OnPaste},
      {Qt::Key_Z, kCtrl, kAlt, &I::OnUndo},
      {Qt::Key_A, kCtrl, kAlt, &I::OnSelectAll},
      {Qt::Key_Backspace, kAlt, kCtrl, &I::OnUndo},

      {Qt::Key_Left, kCtrl, kNone, &I::OnWordLeft},
      {Qt::Key_Left, kNone, kNone, &I::OnCharLeft},
      {Qt::Key_Right, kCtrl, kNone, &I::OnWordRight},
      {Qt::Key_Right, kNone, kNone, &I::OnCharRight},
      {Qt::Key_Up, kNone, kNone, &I::OnLineUp},
      {Qt::Key_Down, kNone, kNone, &I::OnLineDown},
      {Qt::Key_PageUp, kNone, kNone, &I::OnPageUp},
      {Qt::Key_PageDown, kNone, kNone, &I::OnPageDown},
      {Qt::Key_Home, kCtrl, kNone, &I::OnTextStart},
      {Qt::Key_Home, kNone, kNone, &I::OnLineStart},
      {Qt::Key_End, kCtrl, kNone, &I::OnTextEnd},
      {Qt::Key_End, kNone, kNone, &I::OnLineEnd},
      {Qt::Key_Backspace, kNone, kNone, &I::OnBackspace},
      {Qt::Key_Delete, kNone, kNone, &I::OnDelete},
  };
  const Qt::KeyboardModifiers held = mods & (kCtrl | kShift | kAlt);
  for (const SKeyBinding& b : kBindings)
    if (b.key == key && (held & b.held) == b.held && (held & b.notHeld) == kNone) return &b;
  return nullptr;
}

bool CEditBox::Impl::TypesText(const QString& text, Qt::KeyboardModifiers mods) {
  const bool ctrl = mods & kCtrl;
  const bool alt = mods & kAlt;
  if (text.isEmpty() || ctrl != alt) return false;
  for (QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  return true;
}

// Exactly the keys keyPressEvent acts on: a bound key with an action, or text that is typed.
bool CEditBox::Impl::ClaimsBeforeShortcuts(const QKeyEvent& e) {
  const Qt::KeyboardModifiers mods = e.modifiers() & ~Qt::KeypadModifier;
  if (const SKeyBinding* binding = FindKeyBinding(e.key(), mods)) return binding->action != nullptr;
  return TypesText(e.text(), mods);
}

void CEditBox::Impl::OnCrLf(bool) { ReplaceSelection(u"\r\n", EditKind::Other); }
void CEditBox::Impl::OnTab(bool) { ReplaceSelection(u"\t", EditKind::Typing); }
void CEditBox::Impl::OnCopy(bool) { Copy(); }
void CEditBox::Impl::OnCut(bool) { Cut(); }
void CEditBox::Impl::OnPaste(bool) { Paste(); }
void CEditBox::Impl::OnUndo(bool) { Undo(); }
void CEditBox::Impl::OnSelectAll(bool) { SelectAll(); }

// Without Shift, Left and Right first collapse a selection to its near end.
void CEditBox::Impl::OnCharLeft(bool extend) {
  if (!extend && caret != anchor)
    MoveCaret(SelStart(), false);
  else
    MoveCaret(PrevCharPos(caret), extend);
}

void CEditBox::Impl::OnCharRight(bool extend) {
  if (!extend && caret != anchor)
    MoveCaret(SelEnd(), false);
  else
    MoveCaret(NextCharPos(caret), extend);
}

void CEditBox::Impl::OnWordLeft(bool extend) { MoveCaret(PrevWordPos(caret), extend); }
void CEditBox::Impl::OnWordRight(bool extend) { MoveCaret(NextWordPos(caret), extend); }
void CEditBox::Impl::OnLineUp(bool extend) { MoveVertically(-1, extend); }
void CEditBox::Impl::OnLineDown(bool extend) { MoveVertically(1, extend); }
void CEditBox::Impl::OnPageUp(bool extend) { MovePage(-1, extend); }
void CEditBox::Impl::OnPageDown(bool extend) { MovePage(1, extend); }

void CEditBox::Impl::MovePage(int direction, bool extend) {
  std::int32_t page = VisibleLines() * direction;
  const int offset = RowOf(CaretLine());
  ScrollBy(page);
  MoveVertically(page, extend);
  if (offset >= 0) SetTopPos(LinesAbove(CaretLine(), offset).start);
}

void CEditBox::Impl::OnTextStart(bool extend) { MoveCaret(0, extend); }
void CEditBox::Impl::OnTextEnd(bool extend) { MoveCaret(Length(), extend); }

void CEditBox::Impl::OnLineStart(bool extend) {
  EnsureLayout();
  MoveCaret(CaretLine().start, extend);
}

// At a wrap, the caret stays at the end of this line rather than at the start of the next.
void CEditBox::Impl::OnLineEnd(bool extend) {
  EnsureLayout();
  SLine line = CaretLine();
  MoveCaret(line.end, extend, !line.HardBreak() && !line.last);
}

void CEditBox::Impl::OnBackspace(bool) {
  if (caret != anchor)
    ReplaceSelection({}, EditKind::Other);
  else if (caret > 0)
    Replace(PrevCharPos(caret), caret, {}, EditKind::BackDelete);
}

void CEditBox::Impl::OnDelete(bool) {
  if (caret != anchor)
    ReplaceSelection({}, EditKind::Other);
  else if (caret < Length())
    Replace(caret, NextCharPos(caret), {}, EditKind::ForwardDelete);
}

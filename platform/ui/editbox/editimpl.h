// The edit box's implementation object: the text, its layout and the view's state, with the
// operations on caret, selection, scrolling and content that the widget's events and methods call.
// Private to the edit box's sources.
#pragma once

#include <QFont>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/ui/editbox/editbox.h"
#include "platform/ui/editbox/layout.h"
#include "platform/ui/editbox/textbuffer.h"

class QKeyEvent;
class QPainter;
class QPoint;

namespace vellum::editbox {

// Room around the text inside the viewport, in pixels.
inline constexpr int kMarginLeft = 2;
inline constexpr int kMarginRight = 2;
inline constexpr int kMarginTop = 1;

inline std::u16string_view ToView(const QString& s) {
  return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())};
}

}  // namespace vellum::editbox

struct CEditBox::Impl {
  using EditKind = vellum::editbox::CTextBuffer::EditKind;
  using SLine = vellum::editbox::SLine;

  explicit Impl(CEditBox* box) : q(box) {}

  CEditBox* q;
  vellum::editbox::CTextBuffer buffer;
  vellum::editbox::CAdvances advances;
  vellum::editbox::CLayout layout{buffer, advances};
  QFont drawFont;
  int lineHeight = 1;
  int ascent = 0;
  int layoutViewportWidth = -1;

  std::int32_t caret = 0;
  std::int32_t anchor = 0;
  // A caret at a wrap shows at the end of the upper line (after End, or a click past that end).
  bool caretAtLineEnd = false;
  std::int32_t goalX = -1;  // kept across Up/Down, 1/64 pixel
  std::int32_t topPos = 0;  // start of the first visible line

  bool caretShown = true;
  QTimer blink;
  QTimer autoScroll;
  int autoScrollDirection = 0;
  bool dragging = false;
  bool wordDrag = false;
  std::int32_t wordFrom = 0, wordTo = 0;  // the double-clicked word
  bool syncingScrollBar = false;
  bool menuOpen = false;
  bool pasting = false;  // a paste waits for its text
  QString preedit;

  std::int32_t Length() const { return buffer.Length(); }
  std::int32_t SelStart() const { return std::min(caret, anchor); }
  std::int32_t SelEnd() const { return std::max(caret, anchor); }

  // Font, layout and scrolling.
  void FontChanged();
  std::int32_t TextWidth() const;
  // Lays the text out afresh for the current width and font, keeping the top line's text in view.
  void Relayout();
  void EnsureLayout();
  int VisibleLines() const;
  void UpdateScrollBar();
  // Puts the line holding `pos` at the top, or as near as the end of the text allows.
  void SetTopPos(std::int32_t pos);
  // Scrolls by `lines` lines, down for a positive count.
  void ScrollBy(std::int32_t lines);
  // The view's row of `line` (0 at the top), or -1 when it is not among the visible lines.
  int RowOf(const SLine& line) const;
  // The line `count` lines above `line`, or the first line.
  SLine LinesAbove(SLine line, std::int32_t count) const;
  // Scrolls as little as needs be to show `line`.
  void ShowLine(const SLine& line);

  // Caret and selection.
  SLine CaretLine();
  void EnsureCaretVisible();
  void RestartBlink();
  void NotifyCaret();
  void MoveCaret(std::int32_t pos, bool extend, bool atLineEnd = false, bool keepGoal = false);
  // A character, a surrogate pair or a CR LF: what one arrow press or one Delete takes.
  std::int32_t NextCharPos(std::int32_t pos) const;
  std::int32_t PrevCharPos(std::int32_t pos) const;
  // Ctrl+Right: past the rest of the word and the blanks after it; a line break is a word.
  std::int32_t NextWordPos(std::int32_t pos) const;
  std::int32_t PrevWordPos(std::int32_t pos) const;
  // The current caret's x in its line, for Up/Down.
  std::int32_t CaretX();
  // Up, Down, Page Up, Page Down: to the line `lines` away at the remembered x; nothing past the
  // first or last line.
  void MoveVertically(std::int32_t lines, bool extend);
  std::int32_t PosAt(QPoint viewportPoint, bool* atLineEnd);
  // The word under `pos` with the blanks after it, a run of blanks, or a line break.
  void WordRange(std::int32_t pos, std::int32_t* from, std::int32_t* to) const;
  void SelectWordAt(std::int32_t pos);
  // A drag after a double-click grows the selection by whole words, the first word kept.
  void DragTo(std::int32_t pos, bool atLineEnd);
  void SelectAll();

  // The user's edits and the clipboard.
  // The view's share of every edit the user makes, and the box's change notification.
  void AfterUserEdit();
  // The layout's and the view's share of a change: `removed` units at `pos` became `inserted`.
  void TextChanged(std::int32_t pos, std::int32_t removed, std::int32_t inserted);
  // Refused with a beep when the text would pass the maximum or cannot be stored.
  bool Replace(std::int32_t from, std::int32_t to, std::u16string_view text, EditKind kind);
  // The same without the beep: false when the text would pass the maximum, std::bad_alloc when
  // it cannot be stored (nothing changed then).
  bool ReplaceOrThrow(std::int32_t from, std::int32_t to, std::u16string_view text, EditKind kind);
  // The same with units below 0x100 given one byte each.
  bool ReplaceOrThrow(std::int32_t from, std::int32_t to,
                      std::basic_string_view<unsigned char> bytes, EditKind kind);
  template <class Insert>
  bool ReplaceWithOrThrow(std::int32_t from, std::int32_t to, Insert text, EditKind kind);
  bool ReplaceSelection(std::u16string_view text, EditKind kind);
  bool Undo();
  // Straight from the pieces into the string the clipboard keeps: a big selection is copied once.
  QString TextAsQString(std::int32_t from, std::int32_t to) const;
  // False when nothing is selected or the copy could not be made (then the clipboard is as it
  // was, and a cut deletes nothing; a copy that does not fit is reported).
  bool Copy() const;
  // The clipboard's text replaces the selection. A paste that cannot be made (an owner that
  // refuses, stalls or goes away; a text too long for the box) beeps; one that does not fit is
  // reported.
  void Cut();
  void Paste();
  void Clear();

  // keys.cpp: the keys the box acts on, and what each does.
  using KeyAction = void (Impl::*)(bool extend);  // `extend`: Shift is held
  struct SKeyBinding {
    int key;
    Qt::KeyboardModifiers held;     // all of these are down
    Qt::KeyboardModifiers notHeld;  // and none of these
    KeyAction action;               // nullptr: the key is the dialog's
  };
  // The first binding of `key` that `mods` satisfy, in the table's order; nullptr when none does.
  // Modifiers other than Ctrl, Shift and Alt play no part.
  static const SKeyBinding* FindKeyBinding(int key, Qt::KeyboardModifiers mods);
  // Whether an unbound key press types its text: no Ctrl or Alt, or both (AltGr), and no
  // control character.
  static bool TypesText(const QString& text, Qt::KeyboardModifiers mods);
  // Whether the box claims a key before the window's shortcuts see it.
  static bool ClaimsBeforeShortcuts(const QKeyEvent& e);
  void OnCrLf(bool);
  void OnTab(bool);
  void OnCopy(bool);
  void OnCut(bool);
  void OnPaste(bool);
  void OnUndo(bool);
  void OnSelectAll(bool);
  void OnCharLeft(bool extend);
  void OnCharRight(bool extend);
  void OnWordLeft(bool extend);
  void OnWordRight(bool extend);
  void OnLineUp(bool extend);
  void OnLineDown(bool extend);
  void OnPageUp(bool extend);
  void OnPageDown(bool extend);
  void OnLineStart(bool extend);
  void OnLineEnd(bool extend);
  void OnTextStart(bool extend);
  void OnTextEnd(bool extend);
  void OnBackspace(bool);
  void OnDelete(bool);
  // A page up (-1) or down (1), the caret keeping its row in the view when it was in view.
  void MovePage(int direction, bool extend);

  // paint.cpp: one visual line at `y`, [s0, s1) highlighted.
  void DrawLine(QPainter& p, const SLine& line, int y, std::int32_t s0, std::int32_t s1);
};

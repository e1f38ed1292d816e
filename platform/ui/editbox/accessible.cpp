#include "platform/ui/editbox/accessible.h"

#include <algorithm>

#include "platform/sys/surrogates.h"
#include "platform/ui/editbox.h"
#include "platform/ui/editbox/textbuffer.h"

namespace vellum::editbox {

namespace {
bool IsBreak(char16_t c) { return c == u'\r' || c == u'\n'; }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
int Class(char16_t c) { return IsBreak(c) ? 2 : IsBlank(c) ? 1 : 0; }

std::u16string_view ToView(const QString& s) {
  return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())};
}
}  // namespace

CEditBoxAccessible::CEditBoxAccessible(CEditBox* box)
    : QAccessibleWidget(box, QAccessible::EditableText) {}

CEditBox* CEditBoxAccessible::Box() const { return static_cast<CEditBox*>(widget()); }

void* CEditBoxAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  if (type == QAccessible::EditableTextInterface)
    return static_cast<QAccessibleEditableTextInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

QAccessible::State CEditBoxAccessible::state() const {
  QAccessible::State s = QAccessibleWidget::state();
  s.multiLine = true;
  s.editable = true;
  s.focusable = true;
  s.selectableText = true;
  s.focused = Box()->hasFocus();
  return s;
}

QString CEditBoxAccessible::text(QAccessible::Text t) const {
  if (t == QAccessible::Value) return text(0, characterCount());
  // The name comes from the buddy label, its mnemonic '&' removed, as for any widget.
  return QAccessibleWidget::text(t);
}

void CEditBoxAccessible::setText(QAccessible::Text t, const QString& text) {
  if (t == QAccessible::Value)
    replaceText(0, characterCount(), text);
  else
    QAccessibleWidget::setText(t, text);
}

// The selection shows only while the box has the focus, and so it is reported: a screen reader
// gathering the selected text of a window would otherwise read the other box's hidden one.
void CEditBoxAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
  *startOffset = *endOffset = 0;
  if (selectionIndex != 0 || selectionCount() == 0) return;
  std::int32_t s = 0, e = 0;
  Box()->GetSel(s, e);
  *startOffset = s, *endOffset = e;
}

int CEditBoxAccessible::selectionCount() const {
  std::int32_t s = 0, e = 0;
  Box()->GetSel(s, e);
  return s != e && Box()->hasFocus() ? 1 : 0;
}

void CEditBoxAccessible::addSelection(int startOffset, int endOffset) {
  setSelection(0, startOffset, endOffset);
}

void CEditBoxAccessible::removeSelection(int selectionIndex) {
  if (selectionIndex == 0) Box()->SetSel(Box()->GetCaretPos(), Box()->GetCaretPos());
}

void CEditBoxAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
  if (selectionIndex == 0) Box()->SetSel(startOffset, endOffset);
}

int CEditBoxAccessible::cursorPosition() const { return Box()->GetCaretPos(); }

void CEditBoxAccessible::setCursorPosition(int position) { Box()->SetSel(position, position); }

QString CEditBoxAccessible::text(int startOffset, int endOffset) const {
  std::u16string s = Box()->GetTextRange(startOffset, endOffset);
  return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

void CEditBoxAccessible::Boundary(int offset, QAccessible::TextBoundaryType type, int* start,
                                  int* end) const {
  const CTextBuffer& buffer = Box()->Buffer();
  const std::int32_t length = buffer.Length();
  offset = std::clamp(offset, 0, length);
  *start = *end = offset;
  if (type == QAccessible::NoBoundary) {
    *start = 0, *end = length;
    return;
  }
  if (offset == length) return;
  switch (type) {
    case QAccessible::CharBoundary: {
      char16_t c = buffer.At(offset), n = buffer.At(offset + 1);
      bool two = offset + 1 < length &&
                 ((c == u'\r' && n == u'\n') || (IsHighSurrogate(c) && IsLowSurrogate(n)));
      *end = offset + (two ? 2 : 1);
      return;
    }
    case QAccessible::LineBoundary: {
      std::int32_t line = Box()->LineFromChar(offset);
      *start = Box()->LineIndex(line);
      *end = line + 1 < Box()->GetLineCount() ? Box()->LineIndex(line + 1) : length;
      if (*end <= *start) *end = length;
      return;
    }
    case QAccessible::ParagraphBoundary:
    case QAccessible::SentenceBoundary: {
      // A hard line with its line break.
      *start = buffer.FindBackward(offset, 0, IsBreak) + 1;
      std::int32_t brk = buffer.FindForward(offset, length, IsBreak);
      *end = brk;
      if (brk < length)
        *end = brk + ((buffer.At(brk) == u'\r' && buffer.At(brk + 1) == u'\n') ? 2 : 1);
      // An offset on the LF of a CR LF belongs with the line the CR ends.
      if (buffer.At(offset) == u'\n' && offset > 0 && buffer.At(offset - 1) == u'\r') {
        *start = buffer.FindBackward(offset - 1, 0, IsBreak) + 1;
        *end = offset + 1;
      }
      return;
    }
    case QAccessible::WordBoundary:
    default: {
      int cls = Class(buffer.At(offset));
      if (cls == 2) {
        Boundary(offset, QAccessible::CharBoundary, start, end);
        if (buffer.At(offset) == u'\n' && offset > 0 && buffer.At(offset - 1) == u'\r')
          *start = offset - 1;
        return;
      }
      *start = buffer.FindBackward(offset, 0, [cls](char16_t c) { return Class(c) != cls; }) + 1;
      *end = buffer.FindForward(offset, length, [cls](char16_t c) { return Class(c) != cls; });
      return;
    }
  }
}

QString CEditBoxAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int* startOffset, int* endOffset) const {
  Boundary(offset, boundaryType, startOffset, endOffset);
  return text(*startOffset, *endOffset);
}

QString CEditBoxAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int* startOffset, int* endOffset) const {
  int s = 0, e = 0;
  Boundary(offset, boundaryType, &s, &e);
  if (s <= 0) {
    *startOffset = *endOffset = 0;
    return QString();
  }
  Boundary(s - 1, boundaryType, startOffset, endOffset);
  return text(*startOffset, *endOffset);
}

QString CEditBoxAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int* startOffset, int* endOffset) const {
  int s = 0, e = 0;
  Boundary(offset, boundaryType, &s, &e);
  int length = characterCount();
  if (e >= length) {
    *startOffset = *endOffset = length;
    return QString();
  }
  Boundary(e, boundaryType, startOffset, endOffset);
  return text(*startOffset, *endOffset);
}

int CEditBoxAccessible::characterCount() const { return Box()->GetTextLength(); }

QRect CEditBoxAccessible::characterRect(int offset) const {
  QRect cell = Box()->CharRect(offset);
  return QRect(Box()->mapToGlobal(cell.topLeft()), cell.size());
}

int CEditBoxAccessible::offsetAtPoint(const QPoint& point) const {
  QPoint local = Box()->mapFromGlobal(point);
  if (!Box()->viewport()->geometry().contains(local)) return -1;
  return Box()->CharFromPos(local);
}

void CEditBoxAccessible::scrollToSubstring(int startIndex, int endIndex) {
  Box()->ScrollToPos(endIndex);
  Box()->ScrollToPos(startIndex);
}

// The box has one format, so one run covers the whole text; clients read the run that contains
// an offset and stop reading text at its end.
QString CEditBoxAccessible::attributes(int, int* startOffset, int* endOffset) const {
  *startOffset = 0;
  *endOffset = characterCount();
  return QString();
}

void CEditBoxAccessible::deleteText(int startOffset, int endOffset) {
  Box()->ReplaceRange(startOffset, endOffset, {});
}

void CEditBoxAccessible::insertText(int offset, const QString& text) {
  Box()->ReplaceRange(offset, offset, ToView(text));
}

void CEditBoxAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
  Box()->ReplaceRange(startOffset, endOffset, ToView(text));
}

QAccessibleInterface* EditBoxAccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("CEditBox") && object && object->isWidgetType())
    if (auto* box = qobject_cast<CEditBox*>(object)) return new CEditBoxAccessible(box);
  return nullptr;
}

}  // namespace vellum::editbox

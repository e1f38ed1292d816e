// What assistive tools see of the edit box: an editable, multi-line text with Qt's text and
// editable-text interfaces. Its name comes from the label whose buddy it is.
#pragma once

#include <QAccessibleWidget>

class CEditBox;

namespace vellum::editbox {

class CEditBoxAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
 public:
  explicit CEditBoxAccessible(CEditBox* box);

  void* interface_cast(QAccessible::InterfaceType type) override;
  QAccessible::State state() const override;
  QString text(QAccessible::Text t) const override;
  void setText(QAccessible::Text t, const QString& text) override;

  // QAccessibleTextInterface
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
  int selectionCount() const override;
  void addSelection(int startOffset, int endOffset) override;
  void removeSelection(int selectionIndex) override;
  void setSelection(int selectionIndex, int startOffset, int endOffset) override;
  int cursorPosition() const override;
  void setCursorPosition(int position) override;
  QString text(int startOffset, int endOffset) const override;
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                           int* endOffset) const override;
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                          int* endOffset) const override;
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                       int* endOffset) const override;
  int characterCount() const override;
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint& point) const override;
  void scrollToSubstring(int startIndex, int endIndex) override;
  QString attributes(int offset, int* startOffset, int* endOffset) const override;

  // QAccessibleEditableTextInterface: each is a user edit.
  void deleteText(int startOffset, int endOffset) override;
  void insertText(int offset, const QString& text) override;
  void replaceText(int startOffset, int endOffset, const QString& text) override;

  // The extents of the units [startOffset, endOffset) (-1: to the end) in screen coordinates:
  // those of the part on screen, or the edge of the view the range lies beyond.
  QRect RangeExtents(int startOffset, int endOffset) const;

 private:
  CEditBox* Box() const;
  // The range of the unit at `offset` for a boundary type, in [0, length].
  void Boundary(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const;
  // The units on lines in view: [from, to); `to` is past the end when the last line is in view.
  void VisibleRange(std::int32_t* from, std::int32_t* to) const;
  QRect EdgeOfView(bool before) const;
  QRect CellOnScreen(std::int32_t offset) const;
};

QAccessibleInterface* EditBoxAccessibleFactory(const QString& className, QObject* object);

}  // namespace vellum::editbox

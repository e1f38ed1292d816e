// The multi-line edit box of the two text boxes: our own text buffer and view, since the text must
// come back exactly as it was given (CR LF, lone CR, lone LF, unpaired surrogates) and one unbroken
// line of 100 MB must set, scroll and take a keystroke at interactive speed.
#pragma once

#include <QAbstractScrollArea>
#include <cstdint>
#include <string>
#include <string_view>

class CEditBox : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // The longest text the box holds, in UTF-16 code units.
  static constexpr std::int32_t kMaxLength = 0x7FFFFFFF;

  explicit CEditBox(QWidget* parent = nullptr);
  ~CEditBox() override;

  // Replaces the whole text as the program does: stored exactly as given, no userEdited(), the undo
  // record cleared, caret at the start, scrolled to the top. Raises CMemoryException (or lets
  // std::bad_alloc through) when the text cannot be stored; the box then keeps its old text.
  void SetText(std::u16string text);
  void SetText(std::u16string_view text);

  // The whole text, exactly as stored; a copy owned by the caller.
  std::u16string GetText() const;
  // Length in UTF-16 code units.
  std::int32_t GetTextLength() const;

 signals:
  // After each change the user makes to the content (typing, deleting, cutting, pasting, undoing,
  // Ctrl+Enter, input-method commits). Never for SetText.
  void userEdited();

 private:
  struct Impl;
  Impl* d;
};

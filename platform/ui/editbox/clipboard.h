// The edit box's clipboard. A copy is made once as UTF-8 by our own kernels (the units themselves
// where UTF-8 cannot give them back), and on X11 served by an owner of our own, on a connection
// and thread of its own, in pieces the X server and the readers keep reusing; elsewhere the
// toolkit serves it. A paste on X11 reads the selection itself, with its own connection, so that
// it can convert the bytes straight into units, read the charsets other programs offer, keep the
// window painting while an owner delivers, and give up on an owner that stops answering. Inside
// the program a paste of its own copy takes the units as they were. Private to the edit box's
// sources.
#pragma once

#include <QMimeData>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vellum::editbox {

// An owner that lets this long pass without a reply, a new piece of an incremental transfer or
// any other sign of progress has given up; a transfer that keeps moving has no limit.
inline constexpr int kPasteStallMs = 900;

class CTextBuffer;
class CUnits;

// What one copy took: its UTF-8, which gives back every unit unless one became U+FFFD in it (an
// unpaired surrogate), or else the units themselves.
struct SClipboardCopy {
  bool wide = false;
  std::u16string units;  // when wide
  QByteArray utf8;       // when not; over `block` when that is set
  // The pages of a big copy's UTF-8, mapped whole at once: faulting them in one by one as the
  // conversion writes costs more than the conversion.
  std::shared_ptr<char> block;
  // The text's own storage, when the UTF-8 is the text's ASCII bytes where the box keeps them.
  std::shared_ptr<const void> storage;

  // The units as they were copied, after those `out` holds.
  void AppendUnits(CUnits& out) const;
  // The text as UTF-8, an unpaired surrogate becoming U+FFFD.
  QByteArray Utf8() const;
};

// The text of one copy as the toolkit serves it, where the program's own owner does not.
class CClipboardText : public QMimeData {
  Q_OBJECT

 public:
  explicit CClipboardText(std::shared_ptr<const SClipboardCopy> copy);
  const SClipboardCopy& Copy() const { return *m_copy; }

  QStringList formats() const override;
  bool hasFormat(const QString& mimeType) const override;

 protected:
  // The units themselves for a QString; UTF-8 for bytes, an unpaired surrogate becoming U+FFFD.
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

 private:
  std::shared_ptr<const SClipboardCopy> m_copy;
};

// Offers units [from, to) of the text on CLIPBOARD and, where the platform has one, PRIMARY. At the
// end of the program a clipboard manager, where there is one, is asked to keep it.
// std::bad_alloc leaves the clipboard as it was.
void PutOnClipboard(const CTextBuffer& buffer, std::int32_t from, std::int32_t to);

// Units in a growing block of their own: unlike a std::u16string, growing it neither fills the new
// room nor, for a big block, copies it. It keeps its units one byte each, as they came, until
// room for UTF-16 units is asked for: then what it holds is widened.
class CUnits {
 public:
  CUnits() = default;
  CUnits(const CUnits&) = delete;
  CUnits& operator=(const CUnits&) = delete;
  CUnits(CUnits&& other) noexcept;
  CUnits& operator=(CUnits&& other) noexcept;
  ~CUnits() { Release(); }

  // Room for `n` more units at End(); std::bad_alloc when there is none. Widens a narrow block
  // first.
  char16_t* Reserve(std::size_t n);
  // Room for `n` more units below 0x100, one byte each, in a block that is still narrow.
  unsigned char* ReserveBytes(std::size_t n);
  void Commit(std::size_t n) { m_size += n; }
  void Append(const char16_t* units, std::size_t n) {
    if (n == 0) return;
    std::copy_n(units, n, Reserve(n));
    Commit(n);
  }
  bool Narrow() const { return m_narrow; }
  // The units as bytes, while the block is narrow.
  std::basic_string_view<unsigned char> Bytes() const {
    return {static_cast<const unsigned char*>(m_data), m_narrow ? m_size : 0};
  }
  // The units as UTF-16, widening a narrow block first.
  std::u16string_view View();
  std::size_t Size() const { return m_size; }
  // Gives the memory back.
  void Release() noexcept;

 private:
  // Makes the block wide; std::bad_alloc leaves it as it was.
  void Widen();
  void Grow(std::size_t n, std::size_t width);

  void* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;  // units
  bool m_narrow = true;
};

// How the bytes of a text offer stand for units.
enum class ECharset {
  Utf8,
  Utf16,  // a byte-order mark at the start chooses the order and is dropped; little-endian without
  Utf16Le,
  Utf16Be,
  Latin1,
};

// The charset an X target or MIME type names, when it is one the paste reads.
bool CharsetOfTarget(std::string_view name, ECharset* charset);

// Turns the bytes of an offer into units, piece by piece as they arrive: a character split
// between two pieces is kept until the next, so the result is the same as of all the bytes at
// once. Ill-formed UTF-8 becomes U+FFFD as the code-set conversion makes it.
class CTextDecoder {
 public:
  explicit CTextDecoder(ECharset charset) : m_charset(charset) {}
  // Room for about this many bytes of text, which an owner may announce.
  void Expect(std::size_t bytes);
  void Append(const char* data, std::size_t n);
  // The end of the bytes: what is left of a split character becomes U+FFFD (UTF-8) or is dropped
  // (an odd last byte of UTF-16).
  void Finish();
  CUnits& Units() { return m_units; }

 private:
  void AppendUtf8(const unsigned char* s, std::size_t n);
  void AppendUtf16(const unsigned char* s, std::size_t n);

  ECharset m_charset;
  CUnits m_units;
  unsigned char m_carry[4] = {};
  std::size_t m_carried = 0;
  bool m_started = false;
};

enum class EPasteStatus {
  Text,         // the units are in `units`
  NoText,       // nothing on the clipboard, or nothing offered as text
  Failed,       // the owner refused, stalled or went away
  OutOfMemory,  // the text did not fit; its memory is given back
};

struct SPasteResult {
  EPasteStatus status = EPasteStatus::NoText;
  CUnits units;
};

// The clipboard's text. While another program delivers it on X11 the event loop goes on, user
// input held back until the paste is done, so the window keeps painting.
SPasteResult ReadClipboardText();
// Whether the clipboard offers text, asked the same way.
bool ClipboardHasText();

}  // namespace vellum::editbox

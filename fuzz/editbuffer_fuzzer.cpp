// The edit box's text buffer under a program of edits decoded from the input, against a plain
// std::u16string and a model of the single-level undo record: runs of typing, backspaces or
// deletes at adjoining positions join one record; undo swaps the record with its reverse, so a
// second undo redoes; setting the text or clearing forgets it; an edit or undo that would pass
// the maximum length changes nothing. Texts are set as UTF-16 or as bytes, and edits bring units
// below 0x100 or wider, so the stores are narrow, wide or widened on the way. Every read (At,
// SpanAt, Text, Copy, CopyUnits, CopyBytes, LineBreakCount, FindForward, FindBackward) is compared
// with the model's.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_common.h"
#include "platform/ui/editbox/textbuffer.h"

namespace vellum {
namespace {

using editbox::CTextBuffer;
using Kind = CTextBuffer::EditKind;

bool IsWide(char16_t u) { return u >= 0x100; }

struct Model {
  std::int32_t maxLength = 0;
  std::u16string text;
  bool undoValid = false;
  std::int32_t undoPos = 0;
  std::int32_t undoInserted = 0;
  std::u16string undoRemoved;
  Kind lastKind = Kind::None;
  // The text was set as UTF-16, or a wide unit has been inserted since it was set as bytes: a
  // store may be wide.
  bool everWide = false;

  std::int32_t Length() const { return static_cast<std::int32_t>(text.size()); }

  bool Replace(std::int32_t pos, std::int32_t remove, const std::u16string& insert, Kind kind) {
    pos = std::clamp(pos, 0, Length());
    remove = std::clamp(remove, 0, Length() - pos);
    if (static_cast<std::int64_t>(Length()) - remove + static_cast<std::int64_t>(insert.size()) >
        maxLength)
      return false;
    if (remove == 0 && insert.empty()) return true;
    const auto ins = static_cast<std::int32_t>(insert.size());
    if (std::any_of(insert.begin(), insert.end(), IsWide)) everWide = true;
    const bool typing = kind == Kind::Typing && lastKind == Kind::Typing && undoValid &&
                        remove == 0 && pos == undoPos + undoInserted;
    const bool back = kind == Kind::BackDelete && lastKind == Kind::BackDelete && undoValid &&
                      insert.empty() && undoInserted == 0 && pos + remove == undoPos;
    const bool forward = kind == Kind::ForwardDelete && lastKind == Kind::ForwardDelete &&
                         undoValid && insert.empty() && undoInserted == 0 && pos == undoPos;
    const std::u16string removed =
        text.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(remove));
    text.replace(static_cast<std::size_t>(pos), static_cast<std::size_t>(remove), insert);
    if (typing) {
      undoInserted += ins;
    } else {
      undoRemoved = back ? removed + undoRemoved : forward ? undoRemoved + removed : removed;
      undoPos = pos;
      undoInserted = ins;
    }
    undoValid = true;
    lastKind = kind;
    return true;
  }

  bool Undo(std::int32_t* pos, std::int32_t* removed, std::int32_t* inserted) {
    if (!undoValid) return false;
    const auto restore = static_cast<std::int32_t>(undoRemoved.size());
    if (static_cast<std::int64_t>(Length()) - undoInserted + restore > maxLength) return false;
    std::u16string now =
        text.substr(static_cast<std::size_t>(undoPos), static_cast<std::size_t>(undoInserted));
    text.replace(static_cast<std::size_t>(undoPos), static_cast<std::size_t>(undoInserted),
                 undoRemoved);
    *pos = undoPos;
    *removed = undoInserted;
    *inserted = restore;
    undoRemoved.swap(now);
    undoInserted = restore;
    lastKind = Kind::Other;
    return true;
  }

  void ClearUndo() {
    undoValid = false;
    undoRemoved.clear();
    undoPos = undoInserted = 0;
    lastKind = Kind::None;
  }

  void SetText(const std::u16string& t, bool asBytes) {
    text = t;
    everWide = !asBytes;
    ClearUndo();
  }

  std::int64_t Breaks(std::int32_t from, std::int32_t to) const {
    from = std::clamp(from, 0, Length());
    to = std::clamp(to, from, Length());
    std::int64_t n = 0;
    for (std::int32_t i = from; i < to; ++i)
      if (text[i] == u'\r' || (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'))) ++n;
    return n;
  }
};

// Texts up to this length are read whole after every step.
constexpr std::int32_t kShortText = 256;

// Units that matter to the buffer: line breaks, surrogates, zero, and a few ordinary ones.
char16_t Unit(vellum::fuzz::CInputReader& in) {
  static constexpr char16_t kUnits[] = {u'a',   u'b',   u' ', u'\r',  u'\n',  0,     0xD800,
                                        0xDC00, 0xFFFF, u'x', 0x00E9, 0x3000, u'\t', u'c'};
  const std::uint8_t b = in.Byte();
  return b < 0xF0 ? kUnits[b % (sizeof kUnits / sizeof kUnits[0])]
                  : static_cast<char16_t>(in.U16());
}

std::u16string Units(vellum::fuzz::CInputReader& in, std::size_t max) {
  std::size_t n = in.Byte() % (max + 1);
  std::u16string s;
  for (std::size_t i = 0; i < n && !in.Empty(); ++i) s += Unit(in);
  return s;
}

// A position near the interesting places: anywhere in the text, or around the undo record's edges
// so that runs join; sometimes out of range, which the buffer clamps.
std::int32_t Position(vellum::fuzz::CInputReader& in, const Model& m) {
  const std::uint8_t how = in.Byte();
  const std::int32_t len = m.Length();
  switch (how % 4) {
    case 0:
      return m.undoPos + m.undoInserted;
    case 1:
      return m.undoPos;
    case 2:
      return static_cast<std::int32_t>(in.Below(static_cast<std::uint32_t>(len) + 1));
    default:
      return static_cast<std::int32_t>(in.U16()) - 8;
  }
}

// The whole text and its line count against the model's.
void CheckWhole(const CTextBuffer& b, const Model& m) {
  FUZZ_CHECK(b.Text() == m.text);
  FUZZ_CHECK(b.LineBreakCount() == m.Breaks(0, m.Length()));
}

// Reads after a step. Reading a long text whole after every step would spend most of the run
// copying it, so a long text is read whole every eighth step (and before it is replaced, and at
// the end), and the ranges read are mostly short ones near an edit; one in four spans the text.
void CheckReads(vellum::fuzz::CInputReader& in, const CTextBuffer& b, const Model& m, int step) {
  FUZZ_CHECK(b.Length() == m.Length());
  FUZZ_CHECK(b.Empty() == m.text.empty());
  FUZZ_CHECK(b.CanUndo() == m.undoValid);
  const std::int32_t len = m.Length();
  if (len <= kShortText || step % 8 == 0) CheckWhole(b, m);
  const auto bound = static_cast<std::uint32_t>(len) + 3;
  const std::int32_t a = static_cast<std::int32_t>(in.Below(bound)) - 1;
  const std::int32_t z =
      len <= kShortText || in.Byte() % 4 == 0
          ? static_cast<std::int32_t>(in.Below(bound)) - 1
          : a + static_cast<std::int32_t>(in.Below(2 * kShortText)) - kShortText / 2;
  FUZZ_CHECK(b.At(a) == (a >= 0 && a < len ? m.text[a] : 0));
  const CTextBuffer::Span s = b.SpanAt(a);
  if (a >= 0 && a < len) {
    FUZZ_CHECK((s.bytes != nullptr) != (s.units != nullptr));
    FUZZ_CHECK(s.length >= 1 && s.length <= len - a);
    for (std::int32_t i = 0; i < s.length; ++i) FUZZ_CHECK(s[i] == m.text[a + i]);
  } else {
    FUZZ_CHECK(s.bytes == nullptr && s.units == nullptr && s.length == 0);
  }
  const std::int32_t from = std::clamp(a, 0, len);
  const std::int32_t to = std::clamp(z, from, len);
  FUZZ_CHECK(b.Text(a, z) == m.text.substr(from, to - from));
  std::u16string copy = u"stale";
  b.Copy(a, z, copy);
  FUZZ_CHECK(copy == m.text.substr(from, to - from));
  FUZZ_CHECK(b.LineBreakCount(a, z) == m.Breaks(a, z));
  std::u16string units(static_cast<std::size_t>(to - from), u'?');
  b.CopyUnits(from, to, units.data());
  FUZZ_CHECK(units == m.text.substr(from, to - from));
  // Text set as bytes and edited with units below 0x100 only stays narrow.
  if (!m.everWide) FUZZ_CHECK(b.Narrow());
  if (b.Narrow()) {
    std::string bytes(static_cast<std::size_t>(to - from), '?');
    b.CopyBytes(from, to, bytes.data());
    for (std::int32_t i = from; i < to; ++i)
      FUZZ_CHECK(static_cast<unsigned char>(bytes[i - from]) == m.text[i]);
  }
  const char16_t wanted = Unit(in);
  auto is = [wanted](char16_t u) { return u == wanted; };
  std::int32_t f = from;
  while (f < to && m.text[f] != wanted) ++f;
  FUZZ_CHECK(b.FindForward(from, to, is) == f);
  std::int32_t g = to - 1;
  while (g >= from && m.text[g] != wanted) --g;
  FUZZ_CHECK(b.FindBackward(to, from, is) == g);
}

}  // namespace
}  // namespace vellum

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellum;
  vellum::fuzz::CInputReader in(data, size);
  // A small maximum makes refusals reachable; the box's own maximum is the other case.
  const std::uint8_t limit = in.Byte();
  const std::int32_t maxLength = limit < 0x80 ? 4 + limit : CTextBuffer::kMaxLength;
  CTextBuffer buffer(maxLength);
  Model model;
  model.maxLength = maxLength;

  for (int step = 0; step < 400 && !in.Empty(); ++step) {
    const std::uint8_t op = in.Byte();
    switch (op % 10) {
      case 0:
      case 1: {  // typing one unit, or a paste
        const std::int32_t pos = Position(in, model);
        std::u16string ins = op % 10 == 0 ? std::u16string(1, Unit(in)) : Units(in, 24);
        if (op & 0x80)
          for (char16_t& u : ins) u &= 0xFF;
        const Kind kind = op % 10 == 0 ? Kind::Typing : Kind::Other;
        bool done = false;
        if ((op & 0xC0) == 0xC0) {  // units below 0x100 given as bytes
          const std::basic_string<unsigned char> bytes(ins.begin(), ins.end());
          done = buffer.ReplaceBytes(pos, 0, bytes, kind);
        } else {
          done = buffer.Replace(pos, 0, ins, kind);
        }
        FUZZ_CHECK(done == model.Replace(pos, 0, ins, kind));
        break;
      }
      case 2: {  // backspace: the unit (or a selection) before the position
        const std::int32_t pos = Position(in, model);
        const std::int32_t n = 1 + in.Byte() % 3;
        FUZZ_CHECK(buffer.Replace(pos - n, n, u"", Kind::BackDelete) ==
                   model.Replace(pos - n, n, u"", Kind::BackDelete));
        break;
      }
      case 3: {  // delete: the unit (or a selection) after the position
        const std::int32_t pos = Position(in, model);
        const std::int32_t n = 1 + in.Byte() % 3;
        FUZZ_CHECK(buffer.Replace(pos, n, u"", Kind::ForwardDelete) ==
                   model.Replace(pos, n, u"", Kind::ForwardDelete));
        break;
      }
      case 4: {  // replacing a selection, of any kind
        const std::int32_t pos = Position(in, model);
        const std::int32_t n = static_cast<std::int32_t>(in.Byte() % 32) - 2;
        const std::u16string ins = Units(in, 8);
        const Kind kind = static_cast<Kind>(in.Byte() % 5);
        FUZZ_CHECK(buffer.Replace(pos, n, ins, kind) == model.Replace(pos, n, ins, kind));
        break;
      }
      case 5: {
        std::int32_t p1 = -7, r1 = -7, i1 = -7, p2 = -7, r2 = -7, i2 = -7;
        const bool done = buffer.Undo(&p1, &r1, &i1);
        FUZZ_CHECK(done == model.Undo(&p2, &r2, &i2));
        if (done) FUZZ_CHECK(p1 == p2 && r1 == r2 && i1 == i2);
        break;
      }
      case 6:
        if (op & 0x10) {
          buffer.ClearUndo();
          model.ClearUndo();
        } else {
          buffer.BreakUndoRun();
          model.lastKind = Kind::Other;
        }
        break;
      case 7: {  // the program sets the text, now and then past a store block of line counts
        std::u16string t = Units(in, 16);
        if ((op & 0x30) == 0x30 && !t.empty()) {
          const std::size_t want = 4000 + in.Byte() * 40u;
          while (t.size() < want) t += t;
        }
        // As bytes, where every unit is below 0x100 and the input asks for it; said to hold no
        // line breaks where it holds none.
        const bool narrow = (op & 0x40) && !std::any_of(t.begin(), t.end(), IsWide);
        CheckWhole(buffer, model);
        bool threw = false;
        try {
          if (narrow) {
            CLargeBuffer bytes(t.size() + in.Byte() % 3);
            for (std::size_t i = 0; i < t.size(); ++i) bytes.Data()[i] = static_cast<char>(t[i]);
            const bool withoutBreaks = t.find_first_of(u"\r\n") == std::u16string::npos;
            buffer.SetText(std::move(bytes), static_cast<std::int32_t>(t.size()), withoutBreaks);
          } else {
            buffer.SetText(t);
          }
        } catch (const std::length_error&) {
          threw = true;
        }
        FUZZ_CHECK(threw == (t.size() > static_cast<std::size_t>(maxLength)));
        if (!threw) model.SetText(t, narrow);
        break;
      }
      default:
        break;
    }
    CheckReads(in, buffer, model, step);
  }
  CheckWhole(buffer, model);
  return 0;
}

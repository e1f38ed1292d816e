// The edit box's text: UTF-16 code units kept exactly as given, in a piece table over two
// immutable stores (the text the program set, adopted without a copy, and an append-only store of
// everything typed or pasted since), with a single-level undo record and a count of hard line
// breaks. A store keeps one byte a unit while every unit in it is below 0x100 (Base64 always, most
// pasted text), so that such text takes half the memory and narrow text goes in and out without
// widening. No Qt here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/memory.h"

namespace vellum::editbox {

// The code units of one store: bytes while every unit is below 0x100, UTF-16 units from the first
// wider one on. Only ever appended to.
class CUnitStore {
 public:
  bool Narrow() const noexcept { return !m_wide; }
  std::int32_t Size() const noexcept { return m_size; }
  // The units as bytes (narrow store) or as UTF-16 units (wide store).
  const unsigned char* Bytes() const noexcept {
    return reinterpret_cast<const unsigned char*>(m_data);
  }
  const char16_t* Units() const noexcept {
    return m_adopted ? m_text.data() : reinterpret_cast<const char16_t*>(m_data);
  }
  // The storage of a narrow text adopted whole, for a reader that may keep its bytes after the
  // store lets them go; null for a store of any other kind.
  const std::shared_ptr<const CLargeBuffer>& SharedBytes() const noexcept { return m_shared; }
  char16_t At(std::int32_t i) const noexcept { return m_wide ? Units()[i] : Bytes()[i]; }

  // Takes the units of `text` over as they are, without a copy; a wide store.
  void Adopt(std::u16string&& text) noexcept;
  // Takes `size` bytes of `bytes` over as units below 0x100; a narrow store, never appended to,
  // whose bytes stay where they are for as long as anyone holds `bytes`.
  void Adopt(std::shared_ptr<const CLargeBuffer> bytes, std::int32_t size) noexcept;
  // Appends units [from, from + n) of a run of bytes or of UTF-16 units, widening the store first
  // when a unit is 0x100 or more. Room grows by half as much again, so the edits after a big
  // paste do not move the store. Strong guarantee on std::bad_alloc.
  void Append(const unsigned char* bytes, std::int32_t n);
  void Append(const char16_t* units, std::int32_t n);
  // Room for `units` units in all, wide or not, so that appending as many does not allocate.
  void Reserve(std::int32_t units, bool wide);
  void Clear() noexcept;
  void Swap(CUnitStore& other) noexcept;

 private:
  std::size_t Width() const noexcept { return m_wide ? 2 : 1; }
  void Grow(std::int32_t units, bool wide);

  std::u16string m_text;                         // a wide text adopted as it was given
  std::shared_ptr<const CLargeBuffer> m_shared;  // a narrow text adopted as it was given
  CLargeBuffer m_block;                          // the store's own units otherwise
  const char* m_data = nullptr;                  // m_shared's bytes or m_block's
  std::int32_t m_size = 0;
  bool m_wide = false;
  bool m_adopted = false;
};

// Counts of hard line breaks per block of one store. A unit counts when it is CR, or LF not
// preceded by CR in the same store, so appending never changes what was counted before, and CR LF,
// a lone CR and a lone LF each count once.
class CBreakIndex {
 public:
  static constexpr std::int32_t kBlock = 4096;

  // Counts every complete block of the store that is not counted yet.
  void Extend(const CUnitStore& store);
  // The store has no line breaks at all, as its owner knows: nothing needs counting.
  void MarkWithoutBreaks() noexcept { m_none = true; }
  // Back to no blocks, giving the memory of the counts back.
  void Clear() noexcept {
    m_prefix.resize(1);
    m_prefix.shrink_to_fit();
    m_none = false;
  }
  void Swap(CBreakIndex& other) noexcept {
    m_prefix.swap(other.m_prefix);
    std::swap(m_none, other.m_none);
  }
  // Breaks in units [a, b) of the store by the store's rule.
  std::int64_t Count(const CUnitStore& store, std::int32_t a, std::int32_t b) const;

 private:
  // m_prefix[k] = breaks in [0, k * kBlock).
  std::vector<std::int64_t> m_prefix{0};
  bool m_none = false;
};

// Scans for breaks by the store rule; the unit before `p` is `before` (0 when none).
std::int64_t CountBreaks(const char16_t* p, std::int32_t n, char16_t before) noexcept;
std::int64_t CountBreaks(const unsigned char* p, std::int32_t n, char16_t before) noexcept;

class CTextBuffer {
 public:
  static constexpr std::int32_t kMaxLength = 0x7FFFFFFF;

  struct Piece {
    std::uint32_t store;  // 0: the set text, 1: the append store
    std::int32_t start;
    std::int32_t length;
  };

  // A contiguous run of the text starting at a position, up to the end of the piece holding it:
  // bytes from a narrow store or UTF-16 units from a wide one.
  struct Span {
    const unsigned char* bytes = nullptr;
    const char16_t* units = nullptr;
    std::int32_t length = 0;
    char16_t operator[](std::int32_t i) const noexcept { return bytes ? bytes[i] : units[i]; }
  };

  // How an edit joins the undo record: runs of Typing, BackDelete or ForwardDelete at adjoining
  // positions make one edit.
  enum class EditKind { None, Typing, BackDelete, ForwardDelete, Other };

  // `maxLength` is the most units the text may hold (kMaxLength in the box; smaller in tests).
  explicit CTextBuffer(std::int32_t maxLength = kMaxLength) noexcept : m_maxLength(maxLength) {}

  // Adopts `text` as the whole content, and gives back the memory of the old one. A string whose
  // storage is mostly unused (cut short at a zero unit, say) is first copied into storage of its
  // size. Strong guarantee: on std::bad_alloc the old content, undo record and indexes are
  // untouched. Texts longer than the maximum throw std::length_error.
  void SetText(std::u16string text);
  // The same with `size` units below 0x100, one byte each, taken over without a copy.
  // `withoutBreaks` says the text holds no CR and no LF, so that they need not be counted.
  void SetText(CLargeBuffer bytes, std::int32_t size, bool withoutBreaks = false);

  std::int32_t Length() const noexcept { return m_length; }
  bool Empty() const noexcept { return m_length == 0; }
  char16_t At(std::int32_t pos) const noexcept;
  Span SpanAt(std::int32_t pos) const noexcept;
  // The storage a span of bytes lies in, when it is the set text's and may be kept after the
  // text changes (its bytes never change); null otherwise.
  std::shared_ptr<const void> SpanStorage(const Span& span) const noexcept;
  // Units [from, to); `out` is replaced.
  void Copy(std::int32_t from, std::int32_t to, std::u16string& out) const;
  // Units [from, to) (within the text) into out[0, to - from).
  void CopyUnits(std::int32_t from, std::int32_t to, char16_t* out) const noexcept;
  // Whether every unit of the text lies in a narrow store (so is below 0x100).
  bool Narrow() const noexcept;
  // Units [from, to) (within the text, all in narrow stores) as bytes into out[0, to - from).
  void CopyBytes(std::int32_t from, std::int32_t to, char* out) const noexcept;
  std::u16string Text(std::int32_t from, std::int32_t to) const;
  std::u16string Text() const { return Text(0, m_length); }

  // Hard line breaks in the whole text (CR LF, lone CR and lone LF each count one).
  std::int64_t LineBreakCount() const noexcept;
  // Hard line breaks in units [from, to); a CR LF counts where its CR lies.
  std::int64_t LineBreakCount(std::int32_t from, std::int32_t to) const noexcept;

  // Replaces [pos, pos + removeLength) with `insert` as a user edit and records it for undo;
  // consecutive typed characters, backspaces or deletes extend the record, as one edit.
  // Returns false, changing nothing, when the result would pass the maximum.
  // Strong guarantee on std::bad_alloc.
  bool Replace(std::int32_t pos, std::int32_t removeLength, std::u16string_view insert,
               EditKind kind = EditKind::Other);
  // The same with units below 0x100 given one byte each.
  bool ReplaceBytes(std::int32_t pos, std::int32_t removeLength,
                    std::basic_string_view<unsigned char> insert, EditKind kind = EditKind::Other);

  bool CanUndo() const noexcept { return m_undoValid; }
  // Swaps the last edit with its reverse, so a second undo redoes it. Gives the changed range:
  // the text at [*pos, *pos + *insertedLength) replaced *removedLength units.
  bool Undo(std::int32_t* pos, std::int32_t* removedLength, std::int32_t* insertedLength);
  void ClearUndo() noexcept;
  // Ends the typed run, so the next edit starts a new undo record.
  void BreakUndoRun() noexcept { m_lastKind = EditKind::Other; }

  // Index of the first unit at or after `pos` (before `end`) with pred true, else `end`.
  template <class Pred>
  std::int32_t FindForward(std::int32_t pos, std::int32_t end, Pred pred) const;
  // Index of the last unit before `pos` (at or after `begin`) with pred true, else begin - 1.
  template <class Pred>
  std::int32_t FindBackward(std::int32_t pos, std::int32_t begin, Pred pred) const;

  std::size_t PieceCount() const noexcept { return m_pieces.size(); }
  // Units held in both stores, in use or not.
  std::size_t StoredUnits() const noexcept {
    return static_cast<std::size_t>(m_set.Size()) + static_cast<std::size_t>(m_append.Size());
  }
  // Units the text and the undo record take from each store (0: the set text, 1: the append
  // store).
  std::size_t UsedUnits(std::uint32_t store) const noexcept {
    return m_inText[store] + m_inUndo[store];
  }

 private:
  const CUnitStore& Store(std::uint32_t store) const noexcept {
    return store == 0 ? m_set : m_append;
  }
  Span SpanOf(const Piece& p, std::int32_t offset) const noexcept {
    const CUnitStore& s = Store(p.store);
    const std::int32_t at = p.start + offset, n = p.length - offset;
    return s.Narrow() ? Span{s.Bytes() + at, nullptr, n} : Span{nullptr, s.Units() + at, n};
  }
  void AdoptSet(CUnitStore& set, bool withoutBreaks);
  // Counts the breaks of both stores that are not counted yet, where memory allows.
  void IndexBreaks() const noexcept;
  // Piece index holding pos (pos < m_length) and the piece's first position.
  std::size_t Locate(std::int32_t pos, std::int32_t* pieceStart) const noexcept;
  // Makes pos a piece boundary, returns the index of the piece starting there (size() at the end).
  // Needs one spare slot of capacity.
  std::size_t SplitAt(std::int32_t pos) noexcept;
  template <class Insert>
  bool ReplaceWith(std::int32_t pos, std::int32_t removeLength, Insert insert, EditKind kind);
  void ReplaceWithPieces(std::int32_t pos, std::int32_t removeLength, const Piece* ins,
                         std::size_t insCount, std::int32_t insLength) noexcept;
  // Drops what neither the text nor the undo record uses any more, once that is half of a big
  // store: an unused set text is freed, and the units still in use are packed into a new append
  // store.
  void Compact() noexcept;
  void SetUndoRemoved(std::vector<Piece>& pieces) noexcept;
  void Invalidate() const noexcept { m_cacheIndex = 0, m_cacheStart = 0; }

  std::int32_t m_maxLength;
  CUnitStore m_set;
  CUnitStore m_append;
  // Filled as counts are asked for, not when the text is set.
  mutable CBreakIndex m_setIndex;
  mutable CBreakIndex m_appendIndex;
  std::vector<Piece> m_pieces;
  std::int32_t m_length = 0;
  // Units of each store that the pieces of the text and of the undo record cover.
  std::size_t m_inText[2] = {0, 0};
  std::size_t m_inUndo[2] = {0, 0};
  mutable std::size_t m_cacheIndex = 0;
  mutable std::int32_t m_cacheStart = 0;

  // The last user edit and how to reverse it: the text now at
  // [m_undoPos, m_undoPos + m_undoInsertedLength) replaced the pieces in m_undoRemoved.
  bool m_undoValid = false;
  std::int32_t m_undoPos = 0;
  std::int32_t m_undoInsertedLength = 0;
  std::vector<Piece> m_undoRemoved;
  EditKind m_lastKind = EditKind::None;
};

template <class Pred>
std::int32_t CTextBuffer::FindForward(std::int32_t pos, std::int32_t end, Pred pred) const {
  while (pos < end) {
    Span s = SpanAt(pos);
    std::int32_t n = s.length < end - pos ? s.length : end - pos;
    if (s.bytes) {
      for (std::int32_t i = 0; i < n; ++i)
        if (pred(static_cast<char16_t>(s.bytes[i]))) return pos + i;
    } else {
      for (std::int32_t i = 0; i < n; ++i)
        if (pred(s.units[i])) return pos + i;
    }
    pos += n;
  }
  return end;
}

template <class Pred>
std::int32_t CTextBuffer::FindBackward(std::int32_t pos, std::int32_t begin, Pred pred) const {
  while (pos > begin) {
    std::int32_t pieceStart = 0;
    std::size_t k = Locate(pos - 1, &pieceStart);
    const Piece& p = m_pieces[k];
    const CUnitStore& store = Store(p.store);
    const std::int32_t shift = p.start - pieceStart;
    std::int32_t lo = pieceStart > begin ? pieceStart : begin;
    if (store.Narrow()) {
      const unsigned char* base = store.Bytes();
      for (std::int32_t i = pos - 1; i >= lo; --i)
        if (pred(static_cast<char16_t>(base[i + shift]))) return i;
    } else {
      const char16_t* base = store.Units();
      for (std::int32_t i = pos - 1; i >= lo; --i)
        if (pred(base[i + shift])) return i;
    }
    pos = lo;
  }
  return begin - 1;
}

}  // namespace vellum::editbox

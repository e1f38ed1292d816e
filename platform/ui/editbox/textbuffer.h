// The edit box's text: UTF-16 code units kept exactly as given, in a piece table over two
// immutable stores (the text the program set, adopted without a copy, and an append-only store of
// everything typed or pasted since), with a single-level undo record and a count of hard line
// breaks. No Qt here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellum::editbox {

// Counts of hard line breaks per block of one store. A unit counts when it is CR, or LF not
// preceded by CR in the same store, so appending never changes what was counted before, and CR LF,
// a lone CR and a lone LF each count once.
class CBreakIndex {
 public:
  static constexpr std::int32_t kBlock = 4096;

  // Counts every complete block of text[0, size) that is not counted yet.
  void Extend(const char16_t* text, std::int32_t size);
  // Back to no blocks, giving the memory of the counts back.
  void Clear() noexcept {
    m_prefix.resize(1);
    m_prefix.shrink_to_fit();
  }
  void Swap(CBreakIndex& other) noexcept { m_prefix.swap(other.m_prefix); }
  // Breaks in text[a, b) by the store's rule.
  std::int64_t Count(const char16_t* text, std::int32_t a, std::int32_t b) const;

 private:
  // m_prefix[k] = breaks in [0, k * kBlock).
  std::vector<std::int64_t> m_prefix{0};
};

// Scans for breaks by the store rule; the unit before `p` is `before` (0 when none).
std::int64_t CountBreaks(const char16_t* p, std::int32_t n, char16_t before) noexcept;

class CTextBuffer {
 public:
  static constexpr std::int32_t kMaxLength = 0x7FFFFFFF;

  struct Piece {
    std::uint32_t store;  // 0: the set text, 1: the append store
    std::int32_t start;
    std::int32_t length;
  };

  // A contiguous run of the text starting at a position, up to the end of the piece holding it.
  struct Span {
    const char16_t* data = nullptr;
    std::int32_t length = 0;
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

  std::int32_t Length() const noexcept { return m_length; }
  bool Empty() const noexcept { return m_length == 0; }
  char16_t At(std::int32_t pos) const noexcept;
  Span SpanAt(std::int32_t pos) const noexcept;
  // Units [from, to); `out` is replaced.
  void Copy(std::int32_t from, std::int32_t to, std::u16string& out) const;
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
  std::size_t StoredUnits() const noexcept { return m_set.size() + m_append.size(); }
  // Units the text and the undo record take from each store (0: the set text, 1: the append
  // store).
  std::size_t UsedUnits(std::uint32_t store) const noexcept {
    return m_inText[store] + m_inUndo[store];
  }

 private:
  const char16_t* StoreData(std::uint32_t store) const noexcept {
    return store == 0 ? m_set.data() : m_append.data();
  }
  // Piece index holding pos (pos < m_length) and the piece's first position.
  std::size_t Locate(std::int32_t pos, std::int32_t* pieceStart) const noexcept;
  // Makes pos a piece boundary, returns the index of the piece starting there (size() at the end).
  // Needs one spare slot of capacity.
  std::size_t SplitAt(std::int32_t pos) noexcept;
  void ReplaceWithPieces(std::int32_t pos, std::int32_t removeLength, const Piece* ins,
                         std::size_t insCount, std::int32_t insLength) noexcept;
  // Drops what neither the text nor the undo record uses any more, once that is half of a big
  // store: an unused set text is freed, and the units still in use are packed into a new append
  // store.
  void Compact() noexcept;
  void SetUndoRemoved(std::vector<Piece>& pieces) noexcept;
  void Invalidate() const noexcept { m_cacheIndex = 0, m_cacheStart = 0; }

  std::int32_t m_maxLength;
  std::u16string m_set;
  std::u16string m_append;
  CBreakIndex m_setIndex;
  CBreakIndex m_appendIndex;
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
    for (std::int32_t i = 0; i < n; ++i)
      if (pred(s.data[i])) return pos + i;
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
    const char16_t* base = StoreData(p.store) + p.start - pieceStart;
    std::int32_t lo = pieceStart > begin ? pieceStart : begin;
    for (std::int32_t i = pos - 1; i >= lo; --i)
      if (pred(base[i])) return i;
    pos = lo;
  }
  return begin - 1;
}

}  // namespace vellum::editbox

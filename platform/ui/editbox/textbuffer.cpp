/*
 * Keeps the text as a list of pieces that point into two stores, so an edit rewrites a few pieces
 * and appends the new units instead of moving the text. Replace checks limits and allocates first,
 * then ReplaceWithPieces splits, erases, inserts and joins pieces, and last the undo record is
 * updated and Compact may reclaim store memory. Undo takes the same path with the recorded pieces
 * as the insertion. Reads by position go through Locate, which caches the last piece found, so
 * code that changes the piece list must call Invalidate.
 */
#include "platform/ui/editbox/textbuffer.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/sys/memory.h"

namespace vellum::editbox {

namespace {
constexpr char16_t kCr = u'\r';
constexpr char16_t kLf = u'\n';
}  // namespace

std::int64_t CountBreaks(const char16_t* p, std::int32_t n, char16_t before) noexcept {
  if (n <= 0) return 0;
  // The first unit is tested against the caller's unit, later ones against p[i - 1]. For CR LF x
  // LF with before 0, the CR adds one, the LF after it none and the last LF one, giving 2.
  std::int64_t count = (p[0] == kCr) | ((p[0] == kLf) & (before != kCr));
  // Branch-free chunks so the compiler can vectorise the scan of a whole set text.
  for (std::int32_t base = 1; base < n; base += 1 << 20) {
    std::int32_t end = n - base > (1 << 20) ? base + (1 << 20) : n;
    std::int32_t acc = 0;
    for (std::int32_t i = base; i < end; ++i)
      acc += (p[i] == kCr) | ((p[i] == kLf) & (p[i - 1] != kCr));
    count += acc;
  }
  return count;
}

void CBreakIndex::Extend(const char16_t* text, std::int32_t size) {
  // Size 10000 gives 2 complete blocks; the last 1808 units stay uncounted and Count scans them.
  // m_prefix starts with a single zero, so its size less one is the number of blocks counted so
  // far.
  std::size_t complete = static_cast<std::size_t>(size / kBlock);
  if (m_prefix.size() - 1 >= complete) return;
  m_prefix.reserve(complete + 1);
  for (std::size_t k = m_prefix.size() - 1; k < complete; ++k) {
    std::int32_t at = static_cast<std::int32_t>(k) * kBlock;
    m_prefix.push_back(m_prefix.back() + CountBreaks(text + at, kBlock, at ? text[at - 1] : 0));
  }
}

std::int64_t CBreakIndex::Count(const char16_t* text, std::int32_t a, std::int32_t b) const {
  if (b <= a) return 0;
  // Blocks past the last counted one are scanned, so a short index is still exact.
  std::int64_t counted = static_cast<std::int64_t>(m_prefix.size() - 1);
  // Rounds a up and b down to block edges, in 64 bits because a + kBlock - 1 can pass the 32-bit
  // range. For a = 5000 and b = 20000 with 4 blocks counted, ka is 2 and kb is 4: the prefix
  // difference covers 8192 to 16384, and the two ends are scanned.
  std::int64_t ka = (static_cast<std::int64_t>(a) + kBlock - 1) / kBlock;
  std::int64_t kb = std::min<std::int64_t>(b / kBlock, counted);
  if (ka >= kb) return CountBreaks(text + a, b - a, a ? text[a - 1] : 0);
  std::int32_t blockA = static_cast<std::int32_t>(ka * kBlock);
  std::int32_t blockB = static_cast<std::int32_t>(kb * kBlock);
  return CountBreaks(text + a, blockA - a, a ? text[a - 1] : 0) + m_prefix[kb] - m_prefix[ka] +
         CountBreaks(text + blockB, b - blockB, text[blockB - 1]);
}

void CTextBuffer::SetText(std::u16string text) {
  if (text.size() > static_cast<std::size_t>(m_maxLength))
    throw std::length_error("text longer than the edit box holds");
  // Storage the text does not need would be held for as long as the text is shown. The copy is
  // the string's own to make; where it fails the string is kept as it is.
  constexpr std::size_t kSlack = 1 << 16;
  // A string of 1000 units in storage for 100000 is shrunk; one of 60000 units in the same storage
  // is not, as only 40000 are spare.
  if (text.capacity() - text.size() >= kSlack && text.capacity() / 2 > text.size())
    text.shrink_to_fit();
  std::int32_t size = static_cast<std::int32_t>(text.size());
  CBreakIndex setIndex;
  setIndex.Extend(text.data(), size);
  CBreakIndex appendIndex;
  std::vector<Piece> pieces;
  if (size) pieces.push_back({0, 0, size});
  // Nothing below allocates: the old content survives any failure above. The old stores, index
  // counts and pieces are swapped into the locals and freed with them.
  std::u16string append;
  m_set.swap(text);
  m_setIndex.Swap(setIndex);
  m_append.swap(append);
  m_appendIndex.Swap(appendIndex);
  m_pieces.swap(pieces);
  m_length = size;
  m_inText[0] = static_cast<std::size_t>(size);
  m_inText[1] = 0;
  Invalidate();
  // The old undo pieces index into the stores just swapped out, so the record must go with them.
  ClearUndo();
}

// Walks from the last piece found, so reads that move through neighbouring positions cost little.
// With piece lengths 10, 5 and 20, position 12 gives index 1 and start 10. Const readers write the
// cache too, so reading from two threads at once needs a lock.
std::size_t CTextBuffer::Locate(std::int32_t pos, std::int32_t* pieceStart) const noexcept {
  std::size_t k = m_cacheIndex;
  std::int32_t start = m_cacheStart;
  if (k >= m_pieces.size() || pos < start / 2) k = 0, start = 0;
  while (pos < start) {
    --k;
    start -= m_pieces[k].length;
  }
  while (k + 1 < m_pieces.size() && pos >= start + m_pieces[k].length) {
    start += m_pieces[k].length;
    ++k;
  }
  m_cacheIndex = k;
  m_cacheStart = start;
  *pieceStart = start;
  return k;
}

char16_t CTextBuffer::At(std::int32_t pos) const noexcept {
  if (pos < 0 || pos >= m_length) return 0;
  std::int32_t start = 0;
  const Piece& p = m_pieces[Locate(pos, &start)];
  return StoreData(p.store)[p.start + (pos - start)];
}

// Points straight into a store, so a later Replace, Undo or SetText, which may reallocate or
// replace that store, makes the span stale.
CTextBuffer::Span CTextBuffer::SpanAt(std::int32_t pos) const noexcept {
  if (pos < 0 || pos >= m_length) return {};
  std::int32_t start = 0;
  const Piece& p = m_pieces[Locate(pos, &start)];
  std::int32_t off = pos - start;
  return {StoreData(p.store) + p.start + off, p.length - off};
}

void CTextBuffer::Copy(std::int32_t from, std::int32_t to, std::u16string& out) const {
  from = std::clamp(from, 0, m_length);
  to = std::clamp(to, from, m_length);
  out.clear();
  out.reserve(static_cast<std::size_t>(to - from));
  AdviseLargeBuffer(out.data(), static_cast<std::size_t>(to - from) * sizeof(char16_t));
  while (from < to) {
    Span s = SpanAt(from);
    std::int32_t n = std::min(s.length, to - from);
    out.append(s.data, static_cast<std::size_t>(n));
    from += n;
  }
}

std::u16string CTextBuffer::Text(std::int32_t from, std::int32_t to) const {
  std::u16string out;
  Copy(from, to, out);
  return out;
}

std::int64_t CTextBuffer::LineBreakCount() const noexcept { return LineBreakCount(0, m_length); }

std::int64_t CTextBuffer::LineBreakCount(std::int32_t from, std::int32_t to) const noexcept {
  from = std::clamp(from, 0, m_length);
  to = std::clamp(to, from, m_length);
  std::int64_t count = 0;
  std::int32_t pos = from;
  while (pos < to) {
    std::int32_t start = 0;
    const Piece& p = m_pieces[Locate(pos, &start)];
    std::int32_t a = p.start + (pos - start);
    std::int32_t n = std::min(p.length - (pos - start), to - pos);
    const char16_t* data = StoreData(p.store);
    const CBreakIndex& index = p.store == 0 ? m_setIndex : m_appendIndex;
    // Inside a piece the store's neighbours are the text's, but not at its first unit. With CR LF
    // in one store and x inserted between them, the LF counts 0 here, gains 1 below for its CR in
    // the store, and keeps it because x precedes it in the text.
    count += index.Count(data, a, a + n);
    // Within this run a leading LF is a break of its own; whether it pairs with a CR before it is
    // decided by the text, not by the store.
    if (data[a] == kLf && a > 0 && data[a - 1] == kCr) ++count;
    // Takes the break off again when the text has a CR just before, even one outside the range or
    // in the other store: a set CR followed by a typed LF counts once, for the CR.
    if (data[a] == kLf && pos > 0 && At(pos - 1) == kCr) --count;
    pos += n;
  }
  return count;
}

// Cutting the piece {0, 100, 10} that starts at position 20 at position 24 leaves {0, 100, 4} and
// adds {0, 104, 6}; no units move.
std::size_t CTextBuffer::SplitAt(std::int32_t pos) noexcept {
  if (pos >= m_length) return m_pieces.size();
  std::int32_t start = 0;
  std::size_t k = Locate(pos, &start);
  if (start == pos) return k;
  Piece& p = m_pieces[k];
  Piece tail{p.store, p.start + (pos - start), p.length - (pos - start)};
  p.length = pos - start;
  // Capacity was reserved by the caller, so this cannot allocate.
  m_pieces.insert(m_pieces.begin() + static_cast<std::ptrdiff_t>(k) + 1, tail);
  Invalidate();
  return k + 1;
}

namespace {
void CollectPieces(const std::vector<CTextBuffer::Piece>& pieces, std::int32_t pos,
                   std::int32_t length, std::vector<CTextBuffer::Piece>& out) {
  out.clear();
  std::int32_t start = 0;
  for (const CTextBuffer::Piece& p : pieces) {
    std::int32_t end = start + p.length;
    if (end > pos && start < pos + length) {
      std::int32_t a = std::max(start, pos), b = std::min(end, pos + length);
      out.push_back({p.store, p.start + (a - start), b - a});
    }
    if (end >= pos + length) break;
    start = end;
  }
}
}  // namespace

void CTextBuffer::ReplaceWithPieces(std::int32_t pos, std::int32_t removeLength, const Piece* ins,
                                    std::size_t insCount, std::int32_t insLength) noexcept {
  // The start is split first: a split at the later position only adds pieces after i, so i stays
  // valid. With nothing to remove both calls return the same index and the erase is empty.
  std::size_t i = SplitAt(pos);
  std::size_t j = SplitAt(pos + removeLength);
  for (std::size_t k = i; k < j; ++k)
    m_inText[m_pieces[k].store] -= static_cast<std::size_t>(m_pieces[k].length);
  for (std::size_t k = 0; k < insCount; ++k)
    m_inText[ins[k].store] += static_cast<std::size_t>(ins[k].length);
  auto first = m_pieces.begin() + static_cast<std::ptrdiff_t>(i);
  first = m_pieces.erase(first, m_pieces.begin() + static_cast<std::ptrdiff_t>(j));
  m_pieces.insert(first, ins, ins + insCount);
  // Joins neighbours that continue each other in the same store, so a typed run stays one piece.
  std::size_t lo = i ? i - 1 : 0;
  // hi is one past the right neighbour, so only seams beside or inside the insertion are tested.
  // Two units typed into an empty store give {1, 0, 1} and {1, 1, 1}; 0 + 1 equals 1, so they
  // become {1, 0, 2}.
  std::size_t hi = std::min(i + insCount + 1, m_pieces.size());
  for (std::size_t k = lo; k + 1 < hi;) {
    Piece& a = m_pieces[k];
    const Piece& b = m_pieces[k + 1];
    if (a.store == b.store && a.start + a.length == b.start) {
      a.length += b.length;
      m_pieces.erase(m_pieces.begin() + static_cast<std::ptrdiff_t>(k) + 1);
      --hi;
    } else {
      ++k;
    }
  }
  m_length = m_length - removeLength + insLength;
  Invalidate();
}

bool CTextBuffer::Replace(std::int32_t pos, std::int32_t removeLength, std::u16string_view insert,
                          EditKind kind) {
  pos = std::clamp(pos, 0, m_length);
  removeLength = std::clamp(removeLength, 0, m_length - pos);
  std::int64_t newLength =
      static_cast<std::int64_t>(m_length) - removeLength + static_cast<std::int64_t>(insert.size());
  // The append store has a limit of its own because piece starts are 32-bit, and it can be longer
  // than the text, since deleted units stay in it until Compact packs them.
  if (newLength > m_maxLength ||
      static_cast<std::int64_t>(m_append.size()) + static_cast<std::int64_t>(insert.size()) >
          kMaxLength)
    return false;
  if (removeLength == 0 && insert.empty()) return true;
  std::int32_t insLength = static_cast<std::int32_t>(insert.size());

  // Typing extends the record only right behind the run: after three units typed at 5 the next
  // must come at 8. Backspaces move the start down, so removing [8, 9) extends a record at 9;
  // forward deletes stay at the recorded position.
  bool extendTyping = kind == EditKind::Typing && m_lastKind == EditKind::Typing && m_undoValid &&
                      removeLength == 0 && pos == m_undoPos + m_undoInsertedLength;
  bool extendBack = kind == EditKind::BackDelete && m_lastKind == EditKind::BackDelete &&
                    m_undoValid && insert.empty() && m_undoInsertedLength == 0 &&
                    pos + removeLength == m_undoPos;
  bool extendForward = kind == EditKind::ForwardDelete && m_lastKind == EditKind::ForwardDelete &&
                       m_undoValid && insert.empty() && m_undoInsertedLength == 0 &&
                       pos == m_undoPos;

  // Everything that can fail happens before the text changes.
  std::vector<Piece> removed;
  CollectPieces(m_pieces, pos, removeLength, removed);
  std::vector<Piece> undoRemoved;
  if (extendBack) {
    undoRemoved.reserve(removed.size() + m_undoRemoved.size());
    // A backspace removes what lay before the earlier removals, so its pieces go in front; those
    // of a forward delete go behind.
    undoRemoved = removed;
    undoRemoved.insert(undoRemoved.end(), m_undoRemoved.begin(), m_undoRemoved.end());
  } else if (extendForward) {
    undoRemoved.reserve(removed.size() + m_undoRemoved.size());
    undoRemoved = m_undoRemoved;
    undoRemoved.insert(undoRemoved.end(), removed.begin(), removed.end());
  } else if (!extendTyping) {
    undoRemoved = removed;
  }
  // Two splits and one inserted piece are the most ReplaceWithPieces can add; it is noexcept and
  // depends on this room.
  m_pieces.reserve(m_pieces.size() + 3);
  Piece ins{1, static_cast<std::int32_t>(m_append.size()), insLength};
  m_append.append(insert);
  try {
    m_appendIndex.Extend(m_append.data(), static_cast<std::int32_t>(m_append.size()));
  } catch (const std::bad_alloc&) {
    // The index may lag: counts past its end are scanned.
  }

  ReplaceWithPieces(pos, removeLength, &ins, insLength ? 1 : 0, insLength);

  if (extendTyping) {
    m_undoInsertedLength += insLength;
  } else {
    SetUndoRemoved(undoRemoved);
    m_undoPos = pos;
    m_undoInsertedLength = insLength;
  }
  m_undoValid = true;
  m_lastKind = kind;
  Compact();
  return true;
}

bool CTextBuffer::Undo(std::int32_t* pos, std::int32_t* removedLength,
                       std::int32_t* insertedLength) {
  if (!m_undoValid) return false;
  std::int32_t restoreLength = 0;
  for (const Piece& p : m_undoRemoved) restoreLength += p.length;
  if (static_cast<std::int64_t>(m_length) - m_undoInsertedLength + restoreLength > m_maxLength)
    return false;
  // Taken before the swap, since these pieces become the new undo record. If abc replaced xy at 5,
  // Undo reports position 5, 3 removed and 2 inserted, then holds abc, so the next call brings abc
  // back.
  std::vector<Piece> now;
  CollectPieces(m_pieces, m_undoPos, m_undoInsertedLength, now);
  m_pieces.reserve(m_pieces.size() + 2 + m_undoRemoved.size());
  ReplaceWithPieces(m_undoPos, m_undoInsertedLength, m_undoRemoved.data(), m_undoRemoved.size(),
                    restoreLength);
  *pos = m_undoPos;
  *removedLength = m_undoInsertedLength;
  *insertedLength = restoreLength;
  SetUndoRemoved(now);
  m_undoInsertedLength = restoreLength;
  // Keeps the next keystroke from extending a record that now describes the reversed edit.
  m_lastKind = EditKind::Other;
  Compact();
  return true;
}

void CTextBuffer::SetUndoRemoved(std::vector<Piece>& pieces) noexcept {
  m_undoRemoved.swap(pieces);
  m_inUndo[0] = m_inUndo[1] = 0;
  for (const Piece& p : m_undoRemoved) m_inUndo[p.store] += static_cast<std::size_t>(p.length);
}

void CTextBuffer::Compact() noexcept {
  constexpr std::size_t kWorthALook = 1 << 20;
  const std::size_t used[2] = {UsedUnits(0), UsedUnits(1)};
  // A store qualifies from 1048576 units with at most half in use: of 2000000 held, 900000 used
  // qualifies and 1100000 does not.
  const bool dropSet = m_set.size() >= kWorthALook && 2 * used[0] <= m_set.size();
  const bool packAppend = m_append.size() >= kWorthALook && 2 * used[1] <= m_append.size();
  if (!dropSet && !packAppend) return;
  if (dropSet && used[0] == 0) {
    std::u16string().swap(m_set);
    m_setIndex.Clear();
    if (!packAppend) return;
  }
  // The set text's units still in use move into the new append store along with its own.
  const bool moveSet = dropSet && used[0] > 0;
  // Pieces never share units, so the units in use are copied once each, in order of use.
  try {
    std::u16string store;
    store.reserve(used[1] + (moveSet ? used[0] : 0));
    std::vector<Piece> pieces = m_pieces;
    std::vector<Piece> undo = m_undoRemoved;
    for (std::vector<Piece>* list : {&pieces, &undo}) {
      for (Piece& p : *list) {
        if (p.store == 0 && !moveSet) continue;
        std::int32_t at = static_cast<std::int32_t>(store.size());
        // Reads through the old store and start before both are rewritten. Pieces {1, 500, 3} and
        // {1, 20, 2} become {1, 0, 3} and {1, 3, 2}.
        store.append(StoreData(p.store) + p.start, static_cast<std::size_t>(p.length));
        p.store = 1;
        p.start = at;
      }
    }
    CBreakIndex index;
    index.Extend(store.data(), static_cast<std::int32_t>(store.size()));
    m_append.swap(store);
    m_appendIndex.Swap(index);
    m_pieces.swap(pieces);
    m_undoRemoved.swap(undo);
    if (moveSet) {
      std::u16string().swap(m_set);
      m_setIndex.Clear();
      for (std::size_t* in : {m_inText, m_inUndo}) {
        in[1] += in[0];
        in[0] = 0;
      }
    }
    Invalidate();
  } catch (const std::bad_alloc&) {
    // Keeping the unused units costs memory, not correctness.
  }
}

void CTextBuffer::ClearUndo() noexcept {
  m_undoValid = false;
  std::vector<Piece>().swap(m_undoRemoved);
  m_inUndo[0] = m_inUndo[1] = 0;
  m_undoPos = 0;
  m_undoInsertedLength = 0;
  m_lastKind = EditKind::None;
}

}  // namespace vellum::editbox

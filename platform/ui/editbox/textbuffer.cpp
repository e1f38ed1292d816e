/*
 * Keeps the text as a list of pieces, each naming a run of units in one of two stores, so an edit
 * rearranges short records instead of moving text. Setting a text builds a fresh store aside and
 * swaps it in. An edit appends its units to the append store, cuts the piece list at both ends of
 * the range and hands the removed pieces to the undo record, after which Compact may repack the
 * stores. Reads find their piece through a cached position, which has to be reset whenever the
 * piece list changes. Line breaks are counted per store in blocks, on demand, and corrected where
 * pieces meet.
 */
#include "platform/ui/editbox/textbuffer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/sys/memory.h"
#include "platform/sys/scan.h"

namespace vellum::editbox {

namespace {
constexpr char16_t kCr = u'\r';
constexpr char16_t kLf = u'\n';
}  // namespace

namespace {

// Whether any of the n units is 0x100 or more.
bool AnyWide(const char16_t* p, std::int32_t n) noexcept {
  char16_t any = 0;
  for (std::int32_t i = 0; i < n; ++i) any |= p[i];
  return any >= 0x100;
}

// The first unit is judged against `before`, the others against the unit in front of them, so a CR
// LF cut between two calls still counts once. For "a\r\n\nb" the CR gives 1, the LF after it 0 and
// the second LF 1, in all 2.
template <class Unit>
std::int64_t CountBreaksIn(const Unit* p, std::int32_t n, char16_t before) noexcept {
  if (n <= 0) return 0;
  std::int64_t count = (p[0] == kCr) | ((p[0] == kLf) & (before != kCr));
  // Branch-free chunks so the compiler can vectorise the scan of a whole set text.
  for (std::int32_t base = 1; base < n; base += 1 << 20) {
    std::int32_t end = n - base > (1 << 20) ? base + (1 << 20) : n;
    // A chunk adds at most 1 << 20 to this, so 32 bits are enough here while the total takes 64.
    std::int32_t acc = 0;
    for (std::int32_t i = base; i < end; ++i)
      acc += (p[i] == kCr) | ((p[i] == kLf) & (p[i - 1] != kCr));
    count += acc;
  }
  return count;
}

// `a` is an offset in the store, and the unit before it comes from the store too, not from the
// text. At offset 0 there is none, so an LF there counts.
std::int64_t CountStoreBreaks(const CUnitStore& store, std::int32_t a, std::int32_t n) noexcept {
  const char16_t before = a > 0 ? store.At(a - 1) : 0;
  return store.Narrow() ? CountBreaksIn(store.Bytes() + a, n, before)
                        : CountBreaksIn(store.Units() + a, n, before);
}

}  // namespace

std::int64_t CountBreaks(const char16_t* p, std::int32_t n, char16_t before) noexcept {
  return CountBreaksIn(p, n, before);
}

std::int64_t CountBreaks(const unsigned char* p, std::int32_t n, char16_t before) noexcept {
  return CountBreaksIn(p, n, before);
}

// m_data stays null: with m_adopted set, Units() asks m_text for its address each time. That stays
// right when Swap moves a short string whose units lie inside the string object itself. The store
// is marked wide even if every unit is below 0x100, since the units keep their two-byte form.
void CUnitStore::Adopt(std::u16string&& text) noexcept {
  Clear();
  m_text.swap(text);
  m_size = static_cast<std::int32_t>(m_text.size());
  m_wide = true;
  m_adopted = true;
}

void CUnitStore::Adopt(std::shared_ptr<const CLargeBuffer> bytes, std::int32_t size) noexcept {
  Clear();
  m_shared = std::move(bytes);
  m_data = m_shared != nullptr ? m_shared->Data() : nullptr;
  m_size = size;
}

// Swapping with empty temporaries releases the storage, where clearing the string could keep its
// capacity.
void CUnitStore::Clear() noexcept {
  std::u16string().swap(m_text);
  m_shared.reset();
  CLargeBuffer().Swap(m_block);
  m_data = nullptr;
  m_size = 0;
  m_wide = false;
  m_adopted = false;
}

// m_data points into m_shared's or m_block's storage, so it has to change hands together with
// them.
void CUnitStore::Swap(CUnitStore& other) noexcept {
  m_text.swap(other.m_text);
  m_shared.swap(other.m_shared);
  m_block.Swap(other.m_block);
  std::swap(m_data, other.m_data);
  std::swap(m_size, other.m_size);
  std::swap(m_wide, other.m_wide);
  std::swap(m_adopted, other.m_adopted);
}

// `units` is the size wanted in all, not the number to add. A narrow store of 100 units in 100
// bytes that takes one more narrow unit needs 101 bytes and gets 151; if that unit is wide it
// needs 202 and gets 303. Widening goes through Resize even when the room would do. Nothing but
// the block has changed if Resize throws, so the old units still read correctly.
void CUnitStore::Grow(std::int32_t units, bool wide) {
  // An adopted text is never appended to: the set text is immutable.
  const bool widen = wide && !m_wide;
  const std::size_t need = static_cast<std::size_t>(units) * (wide || m_wide ? 2 : 1);
  const std::size_t capacity = m_block.Capacity();
  if (!widen && need <= capacity) return;
  const std::size_t room = std::max(need + need / 2, widen ? 2 * capacity : capacity / 2 * 3);
  m_block.Resize(room);
  m_data = m_block.Data();
  if (widen) {
    // The bytes must be spread out before m_wide is set, because readers choose the unit width by
    // that flag. The room is at least twice the old size by now, as `need` was reckoned at two
    // bytes a unit.
    WidenBytesInPlace(reinterpret_cast<std::uint8_t*>(m_block.Data()),
                      static_cast<std::size_t>(m_size));
    m_wide = true;
  }
}

// Takes exactly the room asked for, without Grow's extra half. Fixing the width here also spares a
// later Append the widening of units already stored.
void CUnitStore::Reserve(std::int32_t units, bool wide) {
  const std::size_t need = static_cast<std::size_t>(units) * (wide || m_wide ? 2 : 1);
  if (need > m_block.Capacity()) m_block.Resize(need);
  m_data = m_block.Data();
  if (wide && !m_wide) {
    WidenBytesInPlace(reinterpret_cast<std::uint8_t*>(m_block.Data()),
                      static_cast<std::size_t>(m_size));
    m_wide = true;
  }
}

void CUnitStore::Append(const unsigned char* bytes, std::int32_t n) {
  if (n <= 0) return;
  Grow(m_size + n, false);
  if (m_wide) {
    char16_t* out = reinterpret_cast<char16_t*>(m_block.Data()) + m_size;
    for (std::int32_t i = 0; i < n; ++i) out[i] = bytes[i];
  } else {
    std::memcpy(m_block.Data() + m_size, bytes, static_cast<std::size_t>(n));
  }
  m_size += n;
}

// The width is settled for the whole run before a unit is written. If the store stays narrow,
// every unit was found to be below 0x100 and the cast to a byte loses nothing.
void CUnitStore::Append(const char16_t* units, std::int32_t n) {
  if (n <= 0) return;
  const bool wide = m_wide || AnyWide(units, n);
  Grow(m_size + n, wide);
  // Read after Grow, which may just have widened the store.
  if (m_wide) {
    std::memcpy(reinterpret_cast<char16_t*>(m_block.Data()) + m_size, units,
                static_cast<std::size_t>(n) * sizeof(char16_t));
  } else {
    unsigned char* out = reinterpret_cast<unsigned char*>(m_block.Data()) + m_size;
    for (std::int32_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(units[i]);
  }
  m_size += n;
}

// Only full blocks are counted, as a partial one would still change with the next append. m_prefix
// starts with a 0, so its size less one is the number of blocks done: 10000 units make 2 blocks
// and 3 entries, and the last 1808 units are left to scanning. Reserving first means a failed
// allocation leaves the index as it was.
void CBreakIndex::Extend(const CUnitStore& store) {
  if (m_none) return;
  std::size_t complete = static_cast<std::size_t>(store.Size() / kBlock);
  if (m_prefix.size() - 1 >= complete) return;
  m_prefix.reserve(complete + 1);
  for (std::size_t k = m_prefix.size() - 1; k < complete; ++k) {
    std::int32_t at = static_cast<std::int32_t>(k) * kBlock;
    m_prefix.push_back(m_prefix.back() + CountStoreBreaks(store, at, kBlock));
  }
}

std::int64_t CBreakIndex::Count(const CUnitStore& store, std::int32_t a, std::int32_t b) const {
  if (b <= a || m_none) return 0;
  // Blocks past the last counted one are scanned, so a short index is still exact.
  std::int64_t counted = static_cast<std::int64_t>(m_prefix.size() - 1);
  // Rounds `a` up and `b` down to block borders, in 64 bits because a + 4095 may not fit in 32.
  // For [5000, 20000) with all full blocks counted, ka is 2 and kb is 4: units 5000 to 8191 and
  // 16384 to 19999 are scanned, and the two blocks between come from m_prefix.
  std::int64_t ka = (static_cast<std::int64_t>(a) + kBlock - 1) / kBlock;
  std::int64_t kb = std::min<std::int64_t>(b / kBlock, counted);
  if (ka >= kb) return CountStoreBreaks(store, a, b - a);
  std::int32_t blockA = static_cast<std::int32_t>(ka * kBlock);
  std::int32_t blockB = static_cast<std::int32_t>(kb * kBlock);
  return CountStoreBreaks(store, a, blockA - a) + m_prefix[kb] - m_prefix[ka] +
         CountStoreBreaks(store, blockB, b - blockB);
}

void CTextBuffer::SetText(std::u16string text) {
  if (text.size() > static_cast<std::size_t>(m_maxLength))
    throw std::length_error("text longer than the edit box holds");
  // Storage the text does not need would be held for as long as the text is shown. The copy is
  // the string's own to make; where it fails the string is kept as it is.
  constexpr std::size_t kSlack = 1 << 16;
  // Both tests must hold. 50000 units in a capacity of 200000 are shrunk; 100000 in 150000 are
  // left alone, with only 50000 to spare.
  if (text.capacity() - text.size() >= kSlack && text.capacity() / 2 > text.size())
    text.shrink_to_fit();
  CUnitStore set;
  set.Adopt(std::move(text));
  AdoptSet(set, false);
}

void CTextBuffer::SetText(CLargeBuffer bytes, std::int32_t size, bool withoutBreaks) {
  if (size < 0 || size > m_maxLength || static_cast<std::size_t>(size) > bytes.Capacity())
    throw std::length_error("text longer than the edit box holds");
  // The storage past the text goes back to the system where it lies, without a copy.
  bytes.ShrinkTo(static_cast<std::size_t>(size));
  // Shared ownership lets SpanStorage hand the bytes to a reader that outlives the next SetText.
  auto shared = std::make_shared<const CLargeBuffer>(std::move(bytes));
  CUnitStore set;
  set.Adopt(std::move(shared), size);
  AdoptSet(set, withoutBreaks);
}

// Tells by address whether the span lies in the set text, comparing integers because ordering
// pointers into unrelated blocks has no defined result. `at < begin` is tested first so that the
// unsigned subtraction cannot wrap. A span from the append store gives null, as that block can
// move or be repacked.
std::shared_ptr<const void> CTextBuffer::SpanStorage(const Span& span) const noexcept {
  const std::shared_ptr<const CLargeBuffer>& storage = m_set.SharedBytes();
  if (span.bytes == nullptr || storage == nullptr) return nullptr;
  const auto at = reinterpret_cast<std::uintptr_t>(span.bytes);
  const auto begin = reinterpret_cast<std::uintptr_t>(m_set.Bytes());
  if (at < begin || at - begin + static_cast<std::uintptr_t>(span.length) >
                        static_cast<std::uintptr_t>(m_set.Size()))
    return nullptr;
  return storage;
}

void CTextBuffer::AdoptSet(CUnitStore& set, bool withoutBreaks) {
  const std::int32_t size = set.Size();
  std::vector<Piece> pieces;
  // An empty text has no piece at all, rather than one of length 0.
  if (size) pieces.push_back({0, 0, size});
  CBreakIndex setIndex;
  if (withoutBreaks) setIndex.MarkWithoutBreaks();
  CBreakIndex appendIndex;
  CUnitStore append;
  // Nothing below allocates: the old content survives any failure above. The old stores, index
  // counts and pieces are swapped into the locals and freed with them.
  m_set.Swap(set);
  m_setIndex.Swap(setIndex);
  m_append.Swap(append);
  m_appendIndex.Swap(appendIndex);
  m_pieces.swap(pieces);
  m_length = size;
  m_inText[0] = static_cast<std::size_t>(size);
  m_inText[1] = 0;
  Invalidate();
  // The undo pieces hold offsets into the stores just swapped out, so the record must go with
  // them.
  ClearUndo();
}

// Walks from the piece found last time, which makes reading in sequence cheap. When pos is nearer
// the front it starts there: with a cached start of 1000, position 400 is sought from 0 and
// position 700 backwards from 1000. This const method writes the cache, so even concurrent reads
// of one buffer need a lock.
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

// Gives 0 outside the text, so a caller may look at a neighbour without a range check, but cannot
// tell that from a zero unit in the text.
char16_t CTextBuffer::At(std::int32_t pos) const noexcept {
  if (pos < 0 || pos >= m_length) return 0;
  std::int32_t start = 0;
  const Piece& p = m_pieces[Locate(pos, &start)];
  return Store(p.store).At(p.start + (pos - start));
}

CTextBuffer::Span CTextBuffer::SpanAt(std::int32_t pos) const noexcept {
  if (pos < 0 || pos >= m_length) return {};
  std::int32_t start = 0;
  const Piece& p = m_pieces[Locate(pos, &start)];
  return SpanOf(p, pos - start);
}

// The range must lie within the text: past the end SpanAt gives a length of 0 and the loop would
// not advance.
void CTextBuffer::CopyUnits(std::int32_t from, std::int32_t to, char16_t* out) const noexcept {
  while (from < to) {
    Span s = SpanAt(from);
    std::int32_t n = std::min(s.length, to - from);
    if (s.bytes) {
      for (std::int32_t i = 0; i < n; ++i) out[i] = s.bytes[i];
    } else {
      std::memcpy(out, s.units, static_cast<std::size_t>(n) * sizeof(char16_t));
    }
    out += n;
    from += n;
  }
}

// Asks the stores, not the units: a piece from a wide store makes this false even if its own units
// are all below 0x100. An empty text is narrow.
bool CTextBuffer::Narrow() const noexcept {
  for (const Piece& p : m_pieces)
    if (!Store(p.store).Narrow()) return false;
  return true;
}

// Span::bytes is null for a wide store, so Narrow() has to hold before this is called.
void CTextBuffer::CopyBytes(std::int32_t from, std::int32_t to, char* out) const noexcept {
  while (from < to) {
    Span s = SpanAt(from);
    std::int32_t n = std::min(s.length, to - from);
    std::memcpy(out, s.bytes, static_cast<std::size_t>(n));
    out += n;
    from += n;
  }
}

void CTextBuffer::Copy(std::int32_t from, std::int32_t to, std::u16string& out) const {
  // `from` is clamped first and then bounds `to`, so a reversed range copies nothing.
  from = std::clamp(from, 0, m_length);
  to = std::clamp(to, from, m_length);
  out.clear();
  out.reserve(static_cast<std::size_t>(to - from));
  AdviseLargeBuffer(out.data(), static_cast<std::size_t>(to - from) * sizeof(char16_t));
  // Appended a run at a time rather than cleared first and overwritten: a big text is then
  // written once. Bytes widen through a small buffer that stays in the cache.
  constexpr std::int32_t kChunk = 2048;
  char16_t chunk[kChunk];
  while (from < to) {
    Span s = SpanAt(from);
    std::int32_t n = std::min(s.length, to - from);
    if (s.units) {
      out.append(s.units, static_cast<std::size_t>(n));
    } else {
      for (std::int32_t done = 0; done < n;) {
        const std::int32_t k = std::min(kChunk, n - done);
        for (std::int32_t i = 0; i < k; ++i) chunk[i] = s.bytes[done + i];
        out.append(chunk, static_cast<std::size_t>(k));
        done += k;
      }
    }
    from += n;
  }
}

std::u16string CTextBuffer::Text(std::int32_t from, std::int32_t to) const {
  std::u16string out;
  Copy(from, to, out);
  return out;
}

std::int64_t CTextBuffer::LineBreakCount() const noexcept { return LineBreakCount(0, m_length); }

void CTextBuffer::IndexBreaks() const noexcept {
  try {
    m_setIndex.Extend(m_set);
    m_appendIndex.Extend(m_append);
  } catch (const std::bad_alloc&) {
    // The index may lag: counts past its end are scanned.
  }
}

std::int64_t CTextBuffer::LineBreakCount(std::int32_t from, std::int32_t to) const noexcept {
  from = std::clamp(from, 0, m_length);
  to = std::clamp(to, from, m_length);
  IndexBreaks();
  std::int64_t count = 0;
  std::int32_t pos = from;
  while (pos < to) {
    std::int32_t start = 0;
    const Piece& p = m_pieces[Locate(pos, &start)];
    std::int32_t a = p.start + (pos - start);
    std::int32_t n = std::min(p.length - (pos - start), to - pos);
    const CUnitStore& store = Store(p.store);
    const CBreakIndex& index = p.store == 0 ? m_setIndex : m_appendIndex;
    // The index knows only the store's order of units, so the first unit of each run is put right
    // below. If X is inserted inside the CR LF of "a\r\nb", the LF still follows a CR in the store
    // and was not counted, but is a break in the text: add 1. If a CR is typed in front of an LF
    // that begins the set text, the store counted that LF, but the text has one CR LF: take 1 off.
    // For an unbroken CR LF split by the range, both apply and cancel out.
    count += index.Count(store, a, a + n);
    // Within this run a leading LF is a break of its own; whether it pairs with a CR before it is
    // decided by the text, not by the store.
    const bool lf = store.At(a) == kLf;
    if (lf && a > 0 && store.At(a - 1) == kCr) ++count;
    if (lf && pos > 0 && At(pos - 1) == kCr) --count;
    pos += n;
  }
  return count;
}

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
// Cuts the pieces to the range, leaving the list itself alone. With pieces of 5 and 10 units,
// position 3 and length 4 give the last 2 units of the first and the first 2 of the second.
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

// The caller must have reserved room for two splits and the inserted pieces, or this noexcept
// method could allocate. `ins` must not point into m_pieces, which is shifted here. The split at
// the end of the range comes second and falls at or after index i, so i stays valid.
void CTextBuffer::ReplaceWithPieces(std::int32_t pos, std::int32_t removeLength, const Piece* ins,
                                    std::size_t insCount, std::int32_t insLength) noexcept {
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
  // The window takes in the neighbour on each side of the inserted pieces. Typing "a" and then "b"
  // gives {1, 0, 1} and {1, 1, 1}, which become {1, 0, 2}.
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
  return ReplaceWith(pos, removeLength, insert, kind);
}

bool CTextBuffer::ReplaceBytes(std::int32_t pos, std::int32_t removeLength,
                               std::basic_string_view<unsigned char> insert, EditKind kind) {
  return ReplaceWith(pos, removeLength, insert, kind);
}

template <class Insert>
bool CTextBuffer::ReplaceWith(std::int32_t pos, std::int32_t removeLength, Insert insert,
                              EditKind kind) {
  pos = std::clamp(pos, 0, m_length);
  removeLength = std::clamp(removeLength, 0, m_length - pos);
  std::int64_t newLength =
      static_cast<std::int64_t>(m_length) - removeLength + static_cast<std::int64_t>(insert.size());
  // The append store has a limit of its own: deleted units stay in it until it is packed, and
  // piece offsets are 32-bit.
  if (newLength > m_maxLength ||
      static_cast<std::int64_t>(m_append.Size()) + static_cast<std::int64_t>(insert.size()) >
          kMaxLength)
    return false;
  if (removeLength == 0 && insert.empty()) return true;
  std::int32_t insLength = static_cast<std::int32_t>(insert.size());

  // Typing continues the record only right behind what it inserted: after one unit typed at 5, the
  // next must come at 6. A Backspace must end where the last one began, and a forward delete must
  // start at the same position.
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
  // Removed pieces are kept in text order, so those of a Backspace go in front of the earlier ones
  // and those of a forward delete behind them.
  if (extendBack) {
    undoRemoved.reserve(removed.size() + m_undoRemoved.size());
    undoRemoved = removed;
    undoRemoved.insert(undoRemoved.end(), m_undoRemoved.begin(), m_undoRemoved.end());
  } else if (extendForward) {
    undoRemoved.reserve(removed.size() + m_undoRemoved.size());
    undoRemoved = m_undoRemoved;
    undoRemoved.insert(undoRemoved.end(), removed.begin(), removed.end());
  } else if (!extendTyping) {
    undoRemoved = removed;
  }
  // Two splits and one inserted piece at most.
  m_pieces.reserve(m_pieces.size() + 3);
  // Takes the append store's size before Append moves it on: that is where the new units will
  // start.
  Piece ins{1, m_append.Size(), insLength};
  m_append.Append(insert.data(), insLength);

  ReplaceWithPieces(pos, removeLength, &ins, insLength ? 1 : 0, insLength);

  // Only the length grows for a typed run. Position and removed pieces stay those of its first
  // edit, so one undo takes the whole run out and brings back what it replaced.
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
  std::vector<Piece> now;
  // What the undo takes out becomes the next record, which is how a second undo redoes. If "XY"
  // was typed at 2, the first undo removes 2 units and keeps their piece, and the second puts it
  // back.
  CollectPieces(m_pieces, m_undoPos, m_undoInsertedLength, now);
  m_pieces.reserve(m_pieces.size() + 2 + m_undoRemoved.size());
  ReplaceWithPieces(m_undoPos, m_undoInsertedLength, m_undoRemoved.data(), m_undoRemoved.size(),
                    restoreLength);
  *pos = m_undoPos;
  *removedLength = m_undoInsertedLength;
  *insertedLength = restoreLength;
  // Has to follow ReplaceWithPieces, which reads the old m_undoRemoved.
  SetUndoRemoved(now);
  m_undoInsertedLength = restoreLength;
  // Keeps the next keystroke from joining a record that now describes the reverse edit.
  m_lastKind = EditKind::Other;
  Compact();
  return true;
}

// The caller's vector gets the old list in exchange. The sums are taken anew because Compact
// decides by them what is still in use.
void CTextBuffer::SetUndoRemoved(std::vector<Piece>& pieces) noexcept {
  m_undoRemoved.swap(pieces);
  m_inUndo[0] = m_inUndo[1] = 0;
  for (const Piece& p : m_undoRemoved) m_inUndo[p.store] += static_cast<std::size_t>(p.length);
}

void CTextBuffer::Compact() noexcept {
  constexpr std::size_t kWorthALook = 1 << 20;
  const std::size_t used[2] = {UsedUnits(0), UsedUnits(1)};
  const auto setSize = static_cast<std::size_t>(m_set.Size());
  const auto appendSize = static_cast<std::size_t>(m_append.Size());
  // With 4000000 units set, 1500000 in use let the set text go, while 2500000 keep it.
  const bool dropSet = setSize >= kWorthALook && 2 * used[0] <= setSize;
  const bool packAppend = appendSize >= kWorthALook && 2 * used[1] <= appendSize;
  if (!dropSet && !packAppend) return;
  // No piece names the set text any more, so it can be freed without allocating, even when memory
  // is short.
  if (dropSet && used[0] == 0) {
    m_set.Clear();
    m_setIndex.Clear();
    if (!packAppend) return;
  }
  // The set text's units still in use move into the new append store along with its own.
  const bool moveSet = dropSet && used[0] > 0;
  // Pieces never share units, so the units in use are copied once each, in order of use.
  try {
    CUnitStore store;
    const bool wide = !m_append.Narrow() || (moveSet && !m_set.Narrow());
    // Room and width are fixed for everything to be moved, so the appends below need not allocate
    // again.
    store.Reserve(static_cast<std::int32_t>(used[1] + (moveSet ? used[0] : 0)), wide);
    std::vector<Piece> pieces = m_pieces;
    std::vector<Piece> undo = m_undoRemoved;
    for (std::vector<Piece>* list : {&pieces, &undo}) {
      for (Piece& p : *list) {
        if (p.store == 0 && !moveSet) continue;
        const std::int32_t at = store.Size();
        // The span is read from the old stores, so the piece may be redirected only after its
        // units are copied.
        const Span s = SpanOf(p, 0);
        if (s.bytes) {
          store.Append(s.bytes, p.length);
        } else {
          store.Append(s.units, p.length);
        }
        p.store = 1;
        p.start = at;
      }
    }
    // The units now lie in another order, so the old counts do not apply. This index is built
    // before the swaps because creating it can throw, and from the swaps on nothing may fail.
    CBreakIndex index;
    m_append.Swap(store);
    m_appendIndex.Swap(index);
    m_pieces.swap(pieces);
    m_undoRemoved.swap(undo);
    if (moveSet) {
      m_set.Clear();
      m_setIndex.Clear();
      // The units moved from the set text are now used from the append store. When only the append
      // store was packed, the sums stay as they are.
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
  // Frees the list's memory too. Without the record's claim on them, units that only it used can
  // be dropped by the next Compact.
  std::vector<Piece>().swap(m_undoRemoved);
  m_inUndo[0] = m_inUndo[1] = 0;
  m_undoPos = 0;
  m_undoInsertedLength = 0;
  m_lastKind = EditKind::None;
}

}  // namespace vellum::editbox

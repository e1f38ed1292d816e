#include "platform/ui/editbox/layout.h"

#include <QString>
#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/sys/surrogates.h"

namespace vellum::editbox {

namespace {
std::int32_t Fixed(qreal px) { return static_cast<std::int32_t>(std::lround(px * 64.0)); }

}  // namespace

void CAdvances::SetFont(const QFont& font) {
  m_metrics = std::make_unique<QFontMetricsF>(font);
  m_replacement = Fixed(m_metrics->horizontalAdvance(QChar(kReplacement)));
  m_space = Fixed(m_metrics->horizontalAdvance(QChar(u' ')));
  m_tab = std::max<std::int32_t>(64, Fixed(8 * m_metrics->averageCharWidth()));
  m_fast.assign(0x10000, kUnknown);
  m_other.clear();
  // The layout takes spaces several at a time along with measured characters.
  m_maxFast = m_space;
  for (char16_t c : {u' ', u'\t', u'\r', u'\n'}) m_fast[c] = kSpecial;
  for (char32_t c = 0xD800; c <= 0xDFFF; ++c) m_fast[c] = kSpecial;
  for (char32_t c = 0; c < 128; ++c)
    if (m_fast[c] == kUnknown) Of(c);
}

std::int32_t CAdvances::Of(char32_t cp) const {
  if (cp < 0x10000 && m_fast[cp] >= 0) return m_fast[cp];
  if (cp == u' ') return m_space;
  std::int32_t a = 0;
  if (ShowsAsReplacement(cp)) {
    a = m_replacement;
  } else if (cp >= 0x10000 || m_fast[cp] == kUnknown) {
    auto it = m_other.find(cp);
    if (it != m_other.end()) return it->second;
    char32_t one[1] = {cp};
    a = std::max<std::int32_t>(0, Fixed(m_metrics->horizontalAdvance(QString::fromUcs4(one, 1))));
  } else {
    return 0;  // CR, LF, tab: the layout gives their room
  }
  if (cp < 0x10000 && m_fast[cp] == kUnknown && a <= INT16_MAX) {
    m_fast[cp] = static_cast<std::int16_t>(a);
    m_maxFast = std::max(m_maxFast, a);
  } else if (!ShowsAsReplacement(cp)) {
    m_other.emplace(cp, a);
  }
  return a;
}

void CLayout::Reset(std::int32_t width) {
  m_width = std::max<std::int32_t>(width, 64);
  m_seamAsked = -1;
  m_checkpoints.assign(1, 0);
  m_frontierIndex = 0;
  m_frontier = LineAt(0);
  m_atEnd = m_frontier.last;
  Calibrate();
}

void CLayout::Calibrate() {
  while (!m_atEnd && m_frontier.next < kCalibrationUnits) ExtendStep();
}

namespace {

// One line being laid out from `start`: its width so far, and where a word wrap may go.
class CLineScan {
 public:
  CLineScan(const CTextBuffer& buffer, const CAdvances& advances, std::int32_t avail,
            std::int32_t start)
      : m_buffer(buffer),
        m_advances(advances),
        m_fast(advances.FastTable()),
        m_avail(avail),
        m_space(advances.Space()),
        m_start(start),
        m_length(buffer.Length()) {
    MeasureRoom();
  }

  // Lays out p[0, n), the text from *pos on, and moves *pos past what it took: a surrogate pair
  // at the end takes the unit after it too. True when the line ends there, as *line says.
  template <class Unit>
  bool Take(const Unit* p, std::int32_t n, std::int32_t* pos, SLine* line) {
    const std::int32_t base = *pos;
    std::int32_t i = 0;
    while (i < n) {
      SumEights(p, n, base, &i);
      SumFours(p, n, &i);
      if (i >= n) break;
      if (TakeOne(p, n, base, &i, line)) return true;
    }
    *pos = base + i;
    return false;
  }

  // The line when the unit at `at` does not fit: up to just past the last run of spaces or tabs,
  // or, in a run without them, up to `at`.
  SLine Wrap(std::int32_t at) const {
    const std::int32_t cut = m_breakAfter > m_start ? m_breakAfter : at;
    return {m_start, cut, cut, false};
  }

 private:
  // Below these widths the next eight (four) characters surely fit.
  void MeasureRoom() {
    m_room8 = m_avail - 8 * m_advances.MaxFast();
    m_room4 = m_avail - 4 * m_advances.MaxFast();
  }

  // Eight characters at a time while they surely fit: no overflow test, and the sums do not wait
  // on each other. A space, a break, anything not measured yet drops to the test per character.
  template <class Unit>
  void SumEights(const Unit* p, std::int32_t n, std::int32_t base, std::int32_t* i) {
    while (m_w <= m_room8 && n - *i >= 8) {
      const Unit* q = p + *i;
      std::int32_t a0 = m_fast[q[0]], a1 = m_fast[q[1]], a2 = m_fast[q[2]], a3 = m_fast[q[3]];
      std::int32_t a4 = m_fast[q[4]], a5 = m_fast[q[5]], a6 = m_fast[q[6]], a7 = m_fast[q[7]];
      if ((a0 | a1 | a2 | a3 | a4 | a5 | a6 | a7) < 0) {
        if (!SumEightWithSpaces(q, base + *i)) return;
      } else {
        m_w += ((a0 + a1) + (a2 + a3)) + ((a4 + a5) + (a6 + a7));
      }
      *i += 8;
    }
  }

  // Spaces fit among eight characters as surely as the rest (the room counts them), and the last
  // one is where a word wrap may go: text with a space every few units, such as a dump, stays on
  // the fast path. False, taking nothing, when a break, a tab, a surrogate or a character not
  // measured yet is among the eight at `at`.
  template <class Unit>
  bool SumEightWithSpaces(const Unit* q, std::int32_t at) {
    std::int32_t sum = 0;
    int lastSpace = -1;
    for (int j = 0; j < 8; ++j) {
      std::int32_t a = m_fast[q[j]];
      if (a < 0) {
        if (q[j] != u' ') return false;
        a = m_space;
        lastSpace = j;
      }
      sum += a;
    }
    m_w += sum;
    m_breakAfter = at + lastSpace + 1;
    return true;
  }

  template <class Unit>
  void SumFours(const Unit* p, std::int32_t n, std::int32_t* i) {
    while (m_w <= m_room4 && n - *i >= 4) {
      const Unit* q = p + *i;
      std::int32_t a0 = m_fast[q[0]], a1 = m_fast[q[1]], a2 = m_fast[q[2]], a3 = m_fast[q[3]];
      if ((a0 | a1 | a2 | a3) < 0) return;
      m_w += (a0 + a1) + (a2 + a3);
      *i += 4;
    }
  }

  // The unit at p[*i] with the test whether it fits; true when the line ends before it or at it.
  template <class Unit>
  bool TakeOne(const Unit* p, std::int32_t n, std::int32_t base, std::int32_t* i, SLine* line) {
    const char16_t c = p[*i];
    const std::int32_t at = base + *i;
    std::int32_t a = m_fast[c];
    if (a >= 0) return EndsBefore(a, at, 1, i, line);
    if (c == u'\n') {
      *line = {m_start, at, at + 1, false};
      return true;
    }
    if (c == u'\r') {
      const bool pair = UnitAfter(p, n, *i, at) == u'\n' && at + 1 < m_length;
      *line = {m_start, at, at + (pair ? 2 : 1), false};
      return true;
    }
    if (c == u' ') return TakeSpace(at, i, line);
    std::int32_t units = 1;
    if (c == u'\t') {
      const std::int32_t tab = m_advances.TabStop();
      a = (m_w / tab + 1) * tab - m_w;
      if (EndsBefore(a, at, units, i, line)) return true;
      m_breakAfter = base + *i;
      return false;
    }
    a = MeasureOther(p, n, *i, at, &units);
    return EndsBefore(a, at, units, i, line);
  }

  // True, with the wrapped line, when a character of advance `a` at `at` does not fit and is not
  // the line's first; else adds it and steps past its units.
  bool EndsBefore(std::int32_t a, std::int32_t at, std::int32_t units, std::int32_t* i,
                  SLine* line) {
    if (m_w + a > m_avail && at > m_start) {
      *line = Wrap(at);
      return true;
    }
    m_w += a;
    *i += units;
    return false;
  }

  // A space may hang past the edge rather than start the next line; a run of them wraps.
  bool TakeSpace(std::int32_t at, std::int32_t* i, SLine* line) {
    if (m_w > m_avail && at > m_start) {
      *line = {m_start, at, at, false};
      return true;
    }
    m_w += m_space;
    ++*i;
    m_breakAfter = at + 1;
    return false;
  }

  // The unit after p[i] (at `at`), which may lie past the span.
  template <class Unit>
  char16_t UnitAfter(const Unit* p, std::int32_t n, std::int32_t i, std::int32_t at) const {
    return i + 1 < n ? p[i + 1] : m_buffer.At(at + 1);
  }

  // A surrogate (a pair as one character) or a character not measured yet, measured now.
  template <class Unit>
  std::int32_t MeasureOther(const Unit* p, std::int32_t n, std::int32_t i, std::int32_t at,
                            std::int32_t* units) {
    const char16_t c = p[i];
    char32_t cp = c;
    if (IsHighSurrogate(c) && at + 1 < m_length) {
      const char16_t low = UnitAfter(p, n, i, at);
      if (IsLowSurrogate(low)) {
        cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (low - 0xDC00);
        *units = 2;
      }
    }
    const std::int32_t a = m_advances.Of(cp);
    // A newly measured character may be wider than any before it.
    MeasureRoom();
    return a;
  }

  const CTextBuffer& m_buffer;
  const CAdvances& m_advances;
  const std::int16_t* const m_fast;
  const std::int32_t m_avail;
  const std::int32_t m_space;
  const std::int32_t m_start;
  const std::int32_t m_length;
  std::int32_t m_room8 = 0, m_room4 = 0;
  std::int32_t m_w = 0;
  std::int32_t m_breakAfter = -1;  // just past the last space run: where a word wrap may go
};

}  // namespace

namespace {
bool IsBreakUnit(char16_t c) { return c == u'\r' || c == u'\n'; }
}  // namespace

std::int32_t CLayout::SeamAfter(std::int32_t start, std::int32_t cap) const {
  const std::int64_t next = (static_cast<std::int64_t>(start) / kSeamEvery + 1) * kSeamEvery;
  if (next > cap || next >= m_buffer.Length()) return -1;
  const auto m = static_cast<std::int32_t>(next);
  if (m != m_seamAsked) {
    m_seamIs = m_buffer.FindBackward(m, m - kSeamWindow, IsBreakUnit) < m - kSeamWindow;
    m_seamAsked = m;
  }
  return m_seamIs ? m : -1;
}

std::int32_t CLayout::KnownStartBefore(std::int32_t pos) const {
  const std::int32_t s0 = pos / kSeamEvery * kSeamEvery;
  // The end of a text whose length is a multiple of kSeamEvery is no seam.
  if (s0 == pos && pos == m_buffer.Length() && pos > 0) return KnownStartBefore(pos - 1);
  const std::int32_t from = std::max(0, s0 - kSeamWindow);
  const std::int32_t b = m_buffer.FindBackward(pos, from, IsBreakUnit);
  // The LF of a CR LF belongs to the line its CR ends.
  if (b >= from && b + 1 == pos && m_buffer.At(b) == u'\r' && m_buffer.At(pos) == u'\n')
    return KnownStartBefore(b);
  if (b >= from) return b + 1;
  // No break in the window before s0 nor after it: s0 is a seam, or the text's start.
  return s0;
}

SLine CLayout::LineContaining(std::int32_t pos) const {
  pos = std::clamp(pos, 0, m_buffer.Length());
  SLine line = LineAt(KnownStartBefore(pos));
  while (!line.last && line.next <= pos) line = LineAt(line.next);
  return line;
}

SLine CLayout::LineBefore(const SLine& line) const {
  return line.start > 0 ? LineContaining(line.start - 1) : line;
}

std::int32_t CLayout::EstimateIndexOf(std::int32_t pos) const noexcept {
  pos = std::clamp(pos, 0, m_buffer.Length());
  if (pos < m_frontier.next || m_atEnd) {
    return IndexFromCheckpoints(pos);
  }
  const double perUnit =
      (static_cast<double>(m_frontierIndex) + 1) / std::max<double>(1, m_frontier.next);
  const double index = m_frontierIndex + 1 + std::floor(perUnit * (pos - m_frontier.next));
  return index >= INT_MAX ? INT_MAX : static_cast<std::int32_t>(index);
}

std::int32_t CLayout::StartOfLine(std::int32_t index) {
  index = std::max(index, 0);
  if (index <= m_frontierIndex + kNearLines || m_atEnd) return Line(index).start;
  const double perUnit =
      (static_cast<double>(m_frontierIndex) + 1) / std::max<double>(1, m_frontier.next);
  const double pos = m_frontier.next + (index - m_frontierIndex - 1) / perUnit;
  return LineContaining(pos >= m_buffer.Length() ? m_buffer.Length()
                                                 : static_cast<std::int32_t>(pos))
      .start;
}

SLine CLayout::LineAt(std::int32_t start) const {
  const std::int32_t length = m_buffer.Length();
  const std::int32_t cap = length - start > kMaxLineUnits ? start + kMaxLineUnits : length;
  const std::int32_t seam = SeamAfter(start, cap);
  const std::int32_t limit = seam >= 0 ? seam : cap;
  CLineScan scan(m_buffer, m_advances, m_width, start);
  std::int32_t pos = start;
  SLine line;
  while (pos < limit) {
    const CTextBuffer::Span span = m_buffer.SpanAt(pos);
    const std::int32_t n = std::min(span.length, limit - pos);
    if (span.bytes ? scan.Take(span.bytes, n, &pos, &line) : scan.Take(span.units, n, &pos, &line))
      return line;
  }
  // A seam cuts the line where it stands, like a wrap in a run without spaces.
  if (seam >= 0 && pos >= seam) return {start, seam, seam, false};
  if (pos < length) return scan.Wrap(pos);
  return {start, length, length, true};
}

void CLayout::ExtendStep() {
  SLine next = LineAt(m_frontier.next);
  ++m_frontierIndex;
  if (m_frontierIndex % kCheckpointEvery == 0) m_checkpoints.push_back(next.start);
  m_frontier = next;
  m_atEnd = next.last;
}

void CLayout::ExtendToLine(std::int32_t index) {
  while (!m_atEnd && m_frontierIndex < index) ExtendStep();
}

void CLayout::ExtendToPos(std::int32_t pos) {
  while (!m_atEnd && m_frontier.next <= pos) ExtendStep();
}

SLine CLayout::Line(std::int32_t index, std::int32_t* actualIndex) {
  index = std::max(index, 0);
  ExtendToLine(index);
  index = std::min(index, m_frontierIndex);
  if (actualIndex) *actualIndex = index;
  if (index == m_frontierIndex) return m_frontier;
  std::int32_t k = index / kCheckpointEvery;
  SLine line = LineAt(m_checkpoints[static_cast<std::size_t>(k)]);
  for (std::int32_t i = k * kCheckpointEvery; i < index; ++i) line = LineAt(line.next);
  return line;
}

std::int32_t CLayout::IndexFromCheckpoints(std::int32_t pos) const {
  auto it = std::upper_bound(m_checkpoints.begin(), m_checkpoints.end(), pos);
  std::int32_t k = static_cast<std::int32_t>(it - m_checkpoints.begin()) - 1;
  std::int32_t index = k * kCheckpointEvery;
  SLine line = LineAt(m_checkpoints[static_cast<std::size_t>(k)]);
  while (!line.last && line.next <= pos) {
    line = LineAt(line.next);
    ++index;
  }
  return index;
}

std::int32_t CLayout::IndexOf(std::int32_t pos) {
  pos = std::clamp(pos, 0, m_buffer.Length());
  ExtendToPos(pos);
  return IndexFromCheckpoints(pos);
}

std::int32_t CLayout::LineCount() const noexcept {
  if (m_atEnd) return m_frontierIndex + 1;
  // Lines still to lay out: at the rate seen so far, and at least one more than the hard line
  // breaks still ahead.
  double laid = static_cast<double>(m_frontierIndex) + 1;
  double perUnit = laid / std::max<double>(1, m_frontier.next);
  double rest = std::ceil(perUnit * (m_buffer.Length() - m_frontier.next));
  double breaks = static_cast<double>(m_buffer.LineBreakCount(m_frontier.next, m_buffer.Length()));
  double total = laid + std::max(breaks + 1, rest);
  return total >= INT_MAX ? INT_MAX : static_cast<std::int32_t>(total);
}

void CLayout::OnEdit(std::int32_t pos) {
  m_seamAsked = -1;
  // A line start before the edit still stands if the line after it ends before the edit, which
  // holds for every checkpoint but the last one before it.
  auto it = std::lower_bound(m_checkpoints.begin(), m_checkpoints.end(), pos);
  std::size_t keep = static_cast<std::size_t>(it - m_checkpoints.begin());
  keep = keep > 1 ? keep - 1 : 1;
  m_checkpoints.resize(keep);
  m_frontierIndex = static_cast<std::int32_t>(keep - 1) * kCheckpointEvery;
  m_frontier = LineAt(m_checkpoints.back());
  m_atEnd = m_frontier.last;
  Calibrate();
}

std::int32_t CLayout::AdvanceAt(std::int32_t pos, std::int32_t x, std::int32_t* units) const {
  *units = 1;
  char16_t c = m_buffer.At(pos);
  std::int32_t a = m_advances.FastTable()[c];
  if (a >= 0) return a;
  if (c == u'\t') {
    const std::int32_t tab = m_advances.TabStop();
    return (x / tab + 1) * tab - x;
  }
  if (IsHighSurrogate(c) && pos + 1 < m_buffer.Length()) {
    char16_t low = m_buffer.At(pos + 1);
    if (IsLowSurrogate(low)) {
      *units = 2;
      return m_advances.Of(0x10000 + ((char32_t(c) - 0xD800) << 10) + (low - 0xDC00));
    }
  }
  return m_advances.Of(c);
}

std::int32_t CLayout::XOf(const SLine& line, std::int32_t pos) const {
  std::int32_t x = 0;
  pos = std::min(pos, line.end);
  for (std::int32_t p = line.start; p < pos;) {
    std::int32_t units = 1;
    x += AdvanceAt(p, x, &units);
    p += units;
  }
  return x;
}

std::int32_t CLayout::PosAtX(const SLine& line, std::int32_t x) const {
  std::int32_t w = 0;
  for (std::int32_t p = line.start; p < line.end;) {
    std::int32_t units = 1;
    std::int32_t a = AdvanceAt(p, w, &units);
    if (x < w + a / 2) return p;
    w += a;
    p += units;
  }
  return line.end;
}

}  // namespace vellum::editbox

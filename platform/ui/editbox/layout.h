// Line breaking for the edit box: the text wraps at the box width at spaces where it can and
// anywhere inside a run without spaces; CR LF, lone CR and lone LF end a line. In a run of many
// thousand units without a line break, a line also starts at every multiple of kSeamEvery, so
// that every line can be found from a line start at most about that far before it: the view
// finds the lines it shows, the caret's and their neighbours that way, whatever their place in
// the text. Line numbers are found lazily from the top: what lies beyond the last line laid out
// is estimated from the lines laid out so far, and laid out exactly when asked for by number.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/sys/surrogates.h"
#include "platform/ui/editbox/textbuffer.h"

namespace vellum::editbox {

// Horizontal advances in 1/64 pixel, one per code point, taken from the font once and cached.
// Kerning and shaping are off in the drawing font, so a run draws as wide as its advances add up.
class CAdvances {
 public:
  // Entries of the fast table that are not an advance.
  static constexpr std::int16_t kUnknown = -1;  // not measured yet: ask Of()
  static constexpr std::int16_t kSpecial =
      -2;  // space, tab, CR, LF, surrogates: the caller decides
  static constexpr char16_t kReplacement = 0xFFFD;

  void SetFont(const QFont& font);
  // One entry per UTF-16 unit: its advance, kUnknown or kSpecial. Only the characters a text uses
  // are ever read, so the hot part stays small.
  const std::int16_t* FastTable() const noexcept { return m_fast.data(); }
  // No advance in the fast table is wider than this.
  std::int32_t MaxFast() const noexcept { return m_maxFast; }
  std::int32_t Space() const noexcept { return m_space; }
  std::int32_t TabStop() const noexcept { return m_tab; }
  // Any code point; control characters and unpaired surrogates take the replacement glyph's width.
  // Measures a character once and files it in the fast table.
  std::int32_t Of(char32_t cp) const;
  // Whether a code point is drawn as the replacement glyph.
  static bool ShowsAsReplacement(char32_t cp) noexcept {
    return cp < 0x20 || cp == 0x7F || IsSurrogate(cp);
  }

 private:
  std::unique_ptr<QFontMetricsF> m_metrics;
  mutable std::vector<std::int16_t> m_fast;
  mutable std::int32_t m_maxFast = 0;
  std::int32_t m_space = 0;
  std::int32_t m_tab = 0;
  std::int32_t m_replacement = 0;
  mutable std::unordered_map<char32_t, std::int32_t> m_other;  // too wide for the table, or astral
};

struct SLine {
  std::int32_t start = 0;
  std::int32_t end = 0;   // end of what is drawn: before the line break, after hanging spaces
  std::int32_t next = 0;  // start of the following line
  bool last = false;      // no line follows
  bool HardBreak() const noexcept { return !last && next != end; }
};

class CLayout {
 public:
  static constexpr std::int32_t kCheckpointEvery = 64;
  // Laid out exactly at least this far, so the estimate has a sample to go by.
  static constexpr std::int32_t kCalibrationUnits = 1 << 16;
  // No line holds more units than this, so a run of zero-width characters still wraps.
  static constexpr std::int32_t kMaxLineUnits = 8192;
  // In a text with no line break among the kSeamWindow units before a multiple of kSeamEvery, a
  // line starts at that multiple.
  static constexpr std::int32_t kSeamEvery = 1 << 16;
  static constexpr std::int32_t kSeamWindow = kMaxLineUnits;
  // Lines this far past the last one laid out are laid out when asked for by number; further
  // ones are found from an estimate of their place.
  static constexpr std::int32_t kNearLines = 1024;

  // Room for the checkpoints of a calibration, so that Reset does not allocate.
  CLayout(const CTextBuffer& buffer, const CAdvances& advances)
      : m_buffer(buffer), m_advances(advances) {
    m_checkpoints.reserve(kCalibrationUnits / kCheckpointEvery + 2);
  }

  // Width available for text, in 1/64 pixel. Forgets all lines.
  void Reset(std::int32_t width);
  std::int32_t Width() const noexcept { return m_width; }

  // The line starting at `start` (which must be a line start).
  SLine LineAt(std::int32_t start) const;
  // Line number `index`, clamped to the last line; lays out as far as needed.
  SLine Line(std::int32_t index, std::int32_t* actualIndex = nullptr);
  // The line holding `pos` (a position at a wrap belongs to the line it starts).
  std::int32_t IndexOf(std::int32_t pos);
  // Lines in the text: exact once laid out to the end, else estimated.
  std::int32_t LineCount() const noexcept;

  // The line holding `pos` (a position at a wrap belongs to the line it starts), found without
  // laying out from the top.
  SLine LineContaining(std::int32_t pos) const;
  // The line that ends where `line` starts; `line` itself for the first line.
  SLine LineBefore(const SLine& line) const;
  // The number of the line holding `pos`: exact where the text is laid out, else estimated.
  // Nothing is laid out.
  std::int32_t EstimateIndexOf(std::int32_t pos) const noexcept;
  // The start of line `index`: laid out exactly up to kNearLines past the last line laid out,
  // found from an estimate of its place beyond that.
  std::int32_t StartOfLine(std::int32_t index);
  bool Exact() const noexcept { return m_atEnd; }

  // The text changed from `pos` on; called after the buffer changed.
  void OnEdit(std::int32_t pos);

  // x of `pos` within line `line`, in 1/64 pixel.
  std::int32_t XOf(const SLine& line, std::int32_t pos) const;
  // The position in `line` nearest to x (1/64 pixel).
  std::int32_t PosAtX(const SLine& line, std::int32_t x) const;
  // Advance of the character at `pos` when it starts at x; sets *units to its length (1 or 2).
  std::int32_t AdvanceAt(std::int32_t pos, std::int32_t x, std::int32_t* units) const;

 private:
  // A line start that needs no layout before it, at or before `pos`: the text's start, just
  // after a hard line break, or a seam.
  std::int32_t KnownStartBefore(std::int32_t pos) const;
  // The seam after `start`, if one comes at or before `cap`; else -1.
  std::int32_t SeamAfter(std::int32_t start, std::int32_t cap) const;
  // The number of the line holding `pos`, which lies in the part laid out.
  std::int32_t IndexFromCheckpoints(std::int32_t pos) const;
  void ExtendToLine(std::int32_t index);
  void ExtendToPos(std::int32_t pos);
  void ExtendStep();
  void Calibrate();

  const CTextBuffer& m_buffer;
  const CAdvances& m_advances;
  std::int32_t m_width = 64;
  std::vector<std::int32_t> m_checkpoints{0};  // start of line k * kCheckpointEvery
  std::int32_t m_frontierIndex = 0;            // last line laid out
  SLine m_frontier{};
  bool m_atEnd = false;
  // The last multiple of kSeamEvery asked about, and whether it is a seam.
  mutable std::int32_t m_seamAsked = -1;
  mutable bool m_seamIs = false;
};

}  // namespace vellum::editbox

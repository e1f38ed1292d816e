// The To Base64 command: the Text box, in the selected text form, encoded into the Base64 box.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dialog/vellumdlg.h"
#include "platform/sys/codepage.h"
#include "platform/sys/exception.h"
#include "platform/sys/memory.h"
#include "platform/sys/parts.h"
#include "platform/sys/scan.h"
#include "res/resource.h"

namespace vellum {
namespace {

constexpr std::int32_t kMaxCount = 0x7FFFFFFF;

// Units one part of the encoding gathers and encodes at a time: a multiple of three, so that each
// piece encodes to the characters of the whole, and small enough to stay in the processor's cache.
constexpr std::int32_t kChunkUnits = 3 << 12;

// Bytes of the text's bytes a part of the fallback encoding works on before it gives their pages
// back: a multiple of three.
constexpr std::int32_t kReleaseBytes = 3 << 20;

// The Text box's text read where it is stored, as runs of bytes or of UTF-16 units.
class CStoredText {
 public:
  explicit CStoredText(std::vector<AfxTextRun> runs) : m_runs(std::move(runs)) {
    m_starts.reserve(m_runs.size() + 1);
    std::int32_t at = 0;
    for (const AfxTextRun& r : m_runs) {
      m_starts.push_back(at);
      at += r.length;
      m_narrow = m_narrow && r.bytes != nullptr;
    }
    m_starts.push_back(at);
  }

  std::int32_t Length() const noexcept { return m_starts.back(); }
  // Whether every unit is kept as a byte.
  bool Narrow() const noexcept { return m_narrow; }

  // Calls f(run, offset in the run, count, position) for the runs over units [from, to), in order;
  // f returns false to stop.
  template <class F>
  void ForEachRun(std::int32_t from, std::int32_t to, F&& f) const {
    std::size_t k = static_cast<std::size_t>(
        std::upper_bound(m_starts.begin(), m_starts.end() - 1, from) - m_starts.begin() - 1);
    while (from < to) {
      const AfxTextRun& r = m_runs[k];
      const std::int32_t offset = from - m_starts[k];
      const std::int32_t n = std::min(r.length - offset, to - from);
      if (!f(r, offset, n, from)) return;
      from += n;
      ++k;
    }
  }

  // Units [from, to) as UTF-16 units.
  void CopyUnits(std::int32_t from, std::int32_t to, char16_t* out) const noexcept {
    ForEachRun(from, to, [&](const AfxTextRun& r, std::int32_t offset, std::int32_t n, auto) {
      if (r.bytes != nullptr) {
        const unsigned char* p = r.bytes + offset;
        for (std::int32_t i = 0; i < n; ++i) out[i] = p[i];
      } else {
        std::memcpy(out, r.units + offset, static_cast<std::size_t>(n) * sizeof(char16_t));
      }
      out += n;
      return true;
    });
  }
  // Units [from, to), all of them kept as bytes, as those bytes.
  void CopyBytes(std::int32_t from, std::int32_t to, unsigned char* out) const noexcept {
    ForEachRun(from, to, [&](const AfxTextRun& r, std::int32_t offset, std::int32_t n, auto) {
      std::memcpy(out, r.bytes + offset, static_cast<std::size_t>(n));
      out += n;
      return true;
    });
  }

  // Position of the first zero unit in [from, to), or `to`.
  std::int32_t FindZero(std::int32_t from, std::int32_t to) const noexcept {
    std::int32_t found = to;
    ForEachRun(from, to,
               [&](const AfxTextRun& r, std::int32_t offset, std::int32_t n, std::int32_t at) {
                 std::size_t i = 0;
                 if (r.bytes != nullptr) {
                   const void* z = std::memchr(r.bytes + offset, 0, static_cast<std::size_t>(n));
                   i = z != nullptr ? static_cast<const unsigned char*>(z) - (r.bytes + offset) : n;
                 } else {
                   i = FindZeroUnit(r.units + offset, static_cast<std::size_t>(n));
                 }
                 if (i < static_cast<std::size_t>(n)) found = at + static_cast<std::int32_t>(i);
                 return found == to;
               });
    return found;
  }
  // Whether units [from, to), all kept as bytes, are ASCII.
  bool Ascii(std::int32_t from, std::int32_t to) const noexcept {
    bool ascii = true;
    ForEachRun(from, to, [&](const AfxTextRun& r, std::int32_t offset, std::int32_t n, auto) {
      ascii = ScanBytes(reinterpret_cast<const char*>(r.bytes + offset), n).ascii;
      return ascii;
    });
    return ascii;
  }

 private:
  std::vector<AfxTextRun> m_runs;
  std::vector<std::int32_t> m_starts;
  bool m_narrow = true;
};

// Splits [0, count) into `parts` ranges whose bounds are multiples of `step` (the last one ends at
// count) and runs job(begin, end) for each.
template <class F>
void ForEachPart(std::int64_t count, std::int64_t step, int parts, F&& job) {
  if (count <= 0) return;
  const std::int64_t steps = (count + step - 1) / step;
  const std::int64_t perPart = (steps + parts - 1) / parts;
  parts = static_cast<int>((steps + perPart - 1) / perPart);
  RunPassParts(parts, [&](int i) {
    const std::int64_t begin = std::min(count, i * perPart * step);
    const std::int64_t end = std::min(count, (i + 1) * perPart * step);
    job(begin, end);
  });
}

// The first zero unit of the text, or its length.
std::int32_t TextEnd(const CStoredText& text) {
  const std::int32_t length = text.Length();
  const int parts = PassParts(static_cast<std::size_t>(length));
  if (parts == 1) return text.FindZero(0, length);
  std::atomic<std::int32_t> first{length};
  ForEachPart(length, 1, parts, [&](std::int64_t begin, std::int64_t end) {
    const std::int32_t found =
        text.FindZero(static_cast<std::int32_t>(begin), static_cast<std::int32_t>(end));
    std::int32_t seen = first.load();
    while (found < end && found < seen && !first.compare_exchange_weak(seen, found)) {
    }
  });
  return first.load();
}

}  // namespace

void CVellumDlg::OnToBase64() {
  SetDlgItemTextA(IDC_BASE64, "");

  // The text is read where the box keeps it, without a copy.
  std::vector<AfxTextRun> runs;
  const CWnd* pText = GetDlgItem(IDC_TEXT);
  if (pText == nullptr || !pText->GetWindowTextRuns(runs)) {
    EncodeTextCopy();
    return;
  }
  const CStoredText stored(std::move(runs));
  // The text ends at its first zero unit, as a zero-terminated read gives it.
  const std::int32_t units = TextEnd(stored);
  if (units == 0) return;

  const TextForm form = GetSelectedTextForm();
  std::int32_t n = 0;
  if (form == TextForm::Unicode) {
    // Its bytes are its UTF-16 units, low byte first; 2^30 units and more have no signed 32-bit
    // byte count.
    if (units > kMaxCount / 2) AfxThrowOleException(E_FAIL);
    n = 2 * units;
  } else if (stored.Narrow() && CodePageKeepsAscii(CP_THREAD_ACP) && stored.Ascii(0, units)) {
    // ASCII text kept as bytes is its own text in a code set that writes ASCII as ASCII.
    if (units >= kMaxCount) AfxThrowOleException(E_FAIL);
    n = units;
  } else {
    EncodeTextCopy();
    return;
  }

  const std::int32_t required = Base64RequiredLength(n);
  // R characters and the terminator, in storage the Base64 box takes over as its text. The encoder
  // writes every one of the R characters, so they are not cleared first.
  CStringA base64 = CStringA::Uninitialised(required);
  char* out = base64.GetBuffer();
  const bool wide = form == TextForm::Unicode;
  // In parts, each encoding its own units into its own characters, a chunk at
  // a time gathered from the box's runs. A part starts at a multiple of three units, which is a
  // multiple of three bytes in both forms: its characters are those the whole would give there.
  const int parts = PassParts(static_cast<std::size_t>(required));
  ForEachPart(units, kChunkUnits, parts, [&](std::int64_t begin, std::int64_t end) {
    alignas(64) char16_t chunk[kChunkUnits];
    for (std::int64_t at = begin; at < end; at += kChunkUnits) {
      const auto from = static_cast<std::int32_t>(at);
      const auto to = static_cast<std::int32_t>(std::min<std::int64_t>(end, at + kChunkUnits));
      std::int32_t bytes = to - from;
      std::int64_t offset = from / 3 * 4;
      if (wide) {
        stored.CopyUnits(from, to, chunk);
        bytes *= 2;
        offset *= 2;
      } else {
        stored.CopyBytes(from, to, reinterpret_cast<unsigned char*>(chunk));
      }
      std::int32_t written = required - static_cast<std::int32_t>(offset);
      Base64EncodeBytes(reinterpret_cast<const std::uint8_t*>(chunk), bytes, out + offset,
                        &written);
    }
  });

  SetDlgItemTextA(IDC_BASE64, std::move(base64));
  SetDlgItemInt(IDC_BASE64_LENGTH, static_cast<UINT>(required), TRUE);
}

void CVellumDlg::EncodeTextCopy() {
  CString text;
  GetDlgItemText(IDC_TEXT, text);
  // The text ends at its first zero unit, as a zero-terminated read gives it.
  std::u16string& units = text.Str();
  units.resize(FindZeroUnit(units.data(), units.size()));
  if (units.empty()) return;

  const TextForm form = GetSelectedTextForm();
  // The text read is handed over rather than copied: under Unicode its storage becomes the bytes.
  ByteBuffer bytes = TextToBytes(std::move(units), form);
  text.Empty();
  const std::int32_t n = bytes.GetCount();

  const std::int32_t required = Base64RequiredLength(n);
  CStringA base64 = CStringA::Uninitialised(required);
  char* out = base64.GetBuffer();
  // In parts, each in slices of a multiple of three bytes, which encode to the
  // characters of the whole. The bytes of each slice are given back once encoded, so that a big
  // text's bytes and its Base64 never take their whole room at once.
  std::uint8_t* data = bytes.GetData();
  const int parts = PassParts(static_cast<std::size_t>(required));
  ForEachPart(n, kReleaseBytes, parts, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t at = begin; at < end; at += kReleaseBytes) {
      const auto k = static_cast<std::int32_t>(std::min<std::int64_t>(end - at, kReleaseBytes));
      const std::int64_t offset = at / 3 * 4;
      std::int32_t written = required - static_cast<std::int32_t>(offset);
      Base64EncodeBytes(data + at, k, out + offset, &written);
      ReleaseReadPages(data + at, static_cast<std::size_t>(k));
    }
  });
  bytes = ByteBuffer();

  SetDlgItemTextA(IDC_BASE64, std::move(base64));
  SetDlgItemInt(IDC_BASE64_LENGTH, static_cast<UINT>(required), TRUE);
}

}  // namespace vellum

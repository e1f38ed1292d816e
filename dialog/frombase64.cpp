// The From Base64 command: the Base64 box decoded and shown in the Text box as UTF-16 text, as
// text in the locale's code set, or as a dump.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "dialog/vellumdlg.h"
#include "platform/sys/codepage.h"
#include "platform/sys/parts.h"
#include "res/resource.h"

namespace vellum {
namespace {

// Splits [0, count) into `parts` ranges of about equal size and runs job(i, begin, end) for each.
template <class F>
void ForEachPart(std::int64_t count, int parts, F&& job) {
  if (count <= 0) return;
  const std::int64_t perPart = (count + parts - 1) / parts;
  parts = static_cast<int>((count + perPart - 1) / perPart);
  RunPassParts(parts, [&](int i) { job(i, i * perPart, std::min(count, (i + 1) * perPart)); });
}

// 1 for a character of the Base64 alphabet, in a form the compiler turns into vector code.
inline unsigned InAlphabet(unsigned char c) {
  return static_cast<unsigned>(static_cast<unsigned char>((c | 0x20) - 'a') < 26) |
         static_cast<unsigned>(static_cast<unsigned char>(c - '0') < 10) |
         static_cast<unsigned>(c == '+') | static_cast<unsigned>(c == '/');
}

struct Scan {
  std::int64_t alphabet = 0;  // characters of the alphabet
  bool other = false;         // a zero byte, or a byte that is not ASCII
};

Scan ScanBase64(const unsigned char* p, std::int64_t n) {
  Scan scan;
  constexpr int kBlock = 64;
  std::int64_t i = 0;
  unsigned char other = 0;
  for (; i + kBlock <= n; i += kBlock) {
    unsigned char count = 0, high = 0, zero = 0;
    for (int j = 0; j < kBlock; ++j) {
      const unsigned char c = p[i + j];
      count = static_cast<unsigned char>(count + InAlphabet(c));
      high |= c;
      zero |= static_cast<unsigned char>(c == 0);
    }
    scan.alphabet += count;
    other |= static_cast<unsigned char>((high & 0x80) | zero);
  }
  for (; i < n; ++i) {
    scan.alphabet += InAlphabet(p[i]);
    other |= static_cast<unsigned char>((p[i] & 0x80) | (p[i] == 0));
  }
  scan.other = other != 0;
  return scan;
}

// Bytes that `alphabet` characters decode to.
std::int64_t DecodedCount(std::int64_t alphabet) {
  static constexpr int kTail[4] = {0, 0, 1, 2};
  return alphabet / 4 * 3 + kTail[alphabet % 4];
}

// Decodes the Base64 box's text where the box keeps it, in parts: the box holds
// one run of ASCII bytes without a zero, which is then its own narrow text in a code set that keeps
// ASCII. Each part begins where a group of four alphabet characters begins and writes its own
// bytes, which are those the whole text gives there: characters outside the alphabet are skipped
// wherever they stand. False, having done nothing, for any other text.
bool DecodeInPlace(const CWnd* pBase64, ByteBuffer& decoded, std::int32_t& count) {
  std::vector<AfxTextRun> runs;
  if (!pBase64->GetWindowTextRuns(runs) || runs.size() != 1 || runs[0].bytes == nullptr ||
      !CodePageKeepsAscii(CP_ACP))
    return false;
  const unsigned char* text = runs[0].bytes;
  const std::int64_t d = runs[0].length;
  int parts = static_cast<int>(std::min<std::int64_t>(PassParts(static_cast<std::size_t>(d)), d));

  // Nominal parts of about equal size, none empty.
  std::vector<Scan> scans(static_cast<std::size_t>(parts));
  std::vector<std::int64_t> starts(static_cast<std::size_t>(parts) + 1);
  for (int i = 0; i <= parts; ++i) starts[static_cast<std::size_t>(i)] = d * i / parts;
  RunPassParts(parts, [&](int i) {
    const auto k = static_cast<std::size_t>(i);
    scans[k] = ScanBase64(text + starts[k], starts[k + 1] - starts[k]);
  });
  std::int64_t alphabet = 0;
  for (const Scan& s : scans) {
    if (s.other) return false;
    alphabet += s.alphabet;
  }

  // Each part's first group: its nominal start moved on past the characters that finish the
  // group the part before it began. Where that runs into the next part (long runs outside the
  // alphabet), one part does it all.
  std::vector<std::int64_t> groups(static_cast<std::size_t>(parts) + 1, alphabet);
  groups[0] = 0;
  std::int64_t before = 0;  // alphabet characters before the nominal start of part i
  for (int i = 1; i < parts && parts > 1; ++i) {
    before += scans[static_cast<std::size_t>(i) - 1].alphabet;
    std::int64_t at = starts[static_cast<std::size_t>(i)];
    const std::int64_t limit = starts[static_cast<std::size_t>(i) + 1];
    std::int64_t left = (4 - before % 4) % 4;
    while (left > 0 && at < limit) left -= InAlphabet(text[at++]);
    if (left > 0) {
      parts = 1;
      break;
    }
    starts[static_cast<std::size_t>(i)] = at;
    groups[static_cast<std::size_t>(i)] = before + (4 - before % 4) % 4;
  }
  if (parts == 1) {
    starts.assign({0, d});
    groups.assign({0, alphabet});
  } else {
    starts.back() = d;
    groups.back() = alphabet;
  }

  // The text ends at its first zero byte, and it has none: d bytes, as a narrow read gives them.
  decoded = ByteBuffer(static_cast<std::int32_t>(d));
  std::uint8_t* out = decoded.GetData();
  const std::int64_t n = DecodedCount(alphabet);
  RunPassParts(parts, [&](int i) {
    const auto k = static_cast<std::size_t>(i);
    const std::int64_t offset = groups[k] / 4 * 3;
    const std::int64_t room = i + 1 < parts ? groups[k + 1] / 4 * 3 - offset : n - offset;
    Base64DecodeText(reinterpret_cast<const char*>(text) + starts[k],
                     static_cast<std::int32_t>(starts[k + 1] - starts[k]), out + offset,
                     static_cast<std::int32_t>(room));
  });
  count = static_cast<std::int32_t>(n);
  return true;
}

// UTF-16 text whose every unit is ASCII, as its bytes, in a code set that keeps ASCII: the same
// text for the box, kept one byte a unit. False for any other text.
bool NarrowAsciiUnits(const std::uint8_t* bytes, std::int32_t n, CStringA& narrow) {
  const std::int32_t units = n / 2;
  const int parts = PassParts(static_cast<std::size_t>(n));
  if (units == 0 || !CodePageKeepsAscii(CP_ACP)) return false;
  narrow = CStringA::Uninitialised(units);
  char* out = narrow.GetBuffer();
  std::atomic<bool> ascii{true};
  ForEachPart(units, parts, [&](int, std::int64_t begin, std::int64_t end) {
    constexpr std::int64_t kBlock = 4096;
    for (std::int64_t at = begin; at < end && ascii.load(std::memory_order_relaxed); at += kBlock) {
      const std::int64_t stop = std::min(end, at + kBlock);
      unsigned char wide = 0;
      for (std::int64_t i = at; i < stop; ++i) {
        const unsigned char lo = bytes[2 * i], hi = bytes[2 * i + 1];
        wide |= static_cast<unsigned char>(hi | (lo & 0x80));
        out[i] = static_cast<char>(lo);
      }
      if (wide != 0) ascii.store(false, std::memory_order_relaxed);
    }
  });
  if (!ascii.load()) narrow.Empty();
  return ascii.load();
}

}  // namespace

void CVellumDlg::OnFromBase64() {
  SetDlgItemTextA(IDC_TEXT, "");

  const CWnd* pBase64 = GetDlgItem(IDC_BASE64);
  if (pBase64 == nullptr || pBase64->GetWindowTextLengthW() == 0) return;

  ByteBuffer decoded;
  std::int32_t n = 0;
  if (!DecodeInPlace(pBase64, decoded, n)) {
    CStringA base64;
    if (GetDlgItemTextA(IDC_BASE64, base64) == 0) return;
    // The narrow text ends at its first zero byte, as a zero-terminated read gives it.
    const std::int32_t d =
        static_cast<std::int32_t>(std::char_traits<char>::length(base64.GetString()));
    // A text that begins with a zero reads as no characters: the command ends here too.
    if (d == 0) return;

    decoded = ByteBuffer(d);
    n = Base64DecodeText(base64.GetString(), d, decoded.GetData(), d).count;
    base64.Empty();
  }

  const bool binaryDisplay = IsDlgButtonChecked(IDC_BINARY_DISPLAY) == BST_CHECKED;
  const DecodedKind kind = ClassifyDecoded(decoded.GetData(), n);

  CWnd* pText = GetDlgItem(IDC_TEXT);
  if (binaryDisplay || kind == DecodedKind::Binary) {
    std::u16string dump = RenderBinaryDump(decoded.GetData(), n);
    decoded = ByteBuffer();
    pText->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_dumpFont.GetSafeHfont()), TRUE);
    SetDlgItemTextW(IDC_TEXT, std::move(dump));
    CheckDlgButton(IDC_ANSI_MBCS, BST_UNCHECKED);
    CheckDlgButton(IDC_UNICODE, BST_UNCHECKED);
    return;
  }

  pText->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_textFont.GetSafeHfont()), TRUE);
  if (kind == DecodedKind::UnicodeText) {
    // UTF-16 text of ASCII units goes into the box as those bytes: the same units, in half the
    // memory.
    CStringA narrow;
    if (NarrowAsciiUnits(decoded.GetData(), n, narrow)) {
      decoded = ByteBuffer();
      SetDlgItemTextA(IDC_TEXT, std::move(narrow));
    } else {
      DisplayString display = BytesToText(decoded.GetData(), n, TextForm::Unicode);
      decoded = ByteBuffer();
      SetDlgItemTextW(IDC_TEXT, std::move(display.wide));
    }
    CheckRadioButton(IDC_UNICODE, IDC_ANSI_MBCS, IDC_UNICODE);
  } else {
    // The text in the code set is the n bytes as they are: copied once, in parts,
    // into storage the box takes over.
    CStringA narrow = CStringA::Uninitialised(n);
    char* out = narrow.GetBuffer();
    const std::uint8_t* bytes = decoded.GetData();
    ForEachPart(n, PassParts(static_cast<std::size_t>(n)),
                [&](int, std::int64_t begin, std::int64_t end) {
                  std::memcpy(out + begin, bytes + begin, static_cast<std::size_t>(end - begin));
                });
    decoded = ByteBuffer();
    SetDlgItemTextA(IDC_TEXT, std::move(narrow));
    CheckRadioButton(IDC_UNICODE, IDC_ANSI_MBCS, IDC_ANSI_MBCS);
  }
}

}  // namespace vellum

// The From Base64 command: the Base64 box decoded and shown in the Text box as UTF-16 text, as
// text in the locale's code set, or as a dump.
#include <algorithm>
#include <string>
#include <vector>

#include "dialog/vellumdlg.h"
#include "platform/sys/codepage.h"
#include "platform/sys/parts.h"
#include "platform/sys/scan.h"
#include "res/resource.h"

namespace vellum {
namespace {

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

// Decodes the Base64 box's text where the box keeps it, into `decoded`'s first `count` bytes,
// when the box holds one run of ASCII bytes without a zero, which is then its own narrow text in a
// code set that keeps ASCII. Split into parts, each part begins where a group of four alphabet
// characters begins and writes its own bytes, which are those the whole text gives there:
// characters outside the alphabet are skipped wherever they stand. False, having done nothing,
// for any other text.
bool DecodeInPlace(const CWnd* pBase64, CStringA& decoded, std::int32_t& count) {
  std::vector<AfxTextRun> runs;
  if (!pBase64->GetWindowTextRuns(runs) || runs.size() != 1 || runs[0].bytes == nullptr ||
      !CodePageKeepsAscii(CP_ACP))
    return false;
  const unsigned char* text = runs[0].bytes;
  const std::int64_t d = runs[0].length;
  int parts = static_cast<int>(std::min<std::int64_t>(PassParts(static_cast<std::size_t>(d)), d));
  if (parts == 1) {
    const ByteScan scan =
        ScanText(reinterpret_cast<const char*>(text), static_cast<std::size_t>(d));
    if (!scan.ascii || scan.length != static_cast<std::size_t>(d)) return false;
    // d characters decode to fewer than d bytes.
    const auto length = static_cast<std::int32_t>(d);
    decoded = CStringA::Uninitialised(length);
    auto* out = reinterpret_cast<std::uint8_t*>(decoded.GetBuffer());
    count = Base64DecodeText(reinterpret_cast<const char*>(text), length, out, length).count;
    return true;
  }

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
  decoded = CStringA::Uninitialised(static_cast<std::int32_t>(d));
  auto* out = reinterpret_cast<std::uint8_t*>(decoded.GetBuffer());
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

}  // namespace

void CVellumDlg::OnFromBase64() {
  SetDlgItemTextA(IDC_TEXT, "");

  const CWnd* pBase64 = GetDlgItem(IDC_BASE64);
  if (pBase64 == nullptr || pBase64->GetWindowTextLengthW() == 0) return;

  // The decoded bytes, in storage that the Text box takes over as its text where it can.
  CStringA decoded;
  std::int32_t n = 0;
  if (!DecodeInPlace(pBase64, decoded, n)) {
    CStringA base64;
    if (GetDlgItemTextA(IDC_BASE64, base64) == 0) return;
    // The narrow text ends at its first zero byte, as a zero-terminated read gives it.
    const std::int32_t d =
        static_cast<std::int32_t>(std::char_traits<char>::length(base64.GetString()));
    // A text that begins with a zero reads as no characters: the command ends here too.
    if (d == 0) return;

    decoded = CStringA::Uninitialised(d);
    n = Base64DecodeText(base64.GetString(), d,
                         reinterpret_cast<std::uint8_t*>(decoded.GetBuffer()), d)
            .count;
    base64.Empty();
  }
  auto* bytes = reinterpret_cast<std::uint8_t*>(decoded.GetBuffer());

  const bool binaryDisplay = IsDlgButtonChecked(IDC_BINARY_DISPLAY) == BST_CHECKED;
  const DecodedKind kind = ClassifyDecoded(bytes, n);

  CWnd* pText = GetDlgItem(IDC_TEXT);
  if (binaryDisplay || kind == DecodedKind::Binary) {
    std::u16string dump = RenderBinaryDump(bytes, n);
    decoded.Empty();
    pText->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_dumpFont.GetSafeHfont()), TRUE);
    SetDlgItemTextW(IDC_TEXT, std::move(dump));
    CheckDlgButton(IDC_ANSI_MBCS, BST_UNCHECKED);
    CheckDlgButton(IDC_UNICODE, BST_UNCHECKED);
    return;
  }

  pText->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_textFont.GetSafeHfont()), TRUE);
  if (kind == DecodedKind::UnicodeText) {
    // UTF-16 text of ASCII units goes into the box as those bytes, narrowed where they lie: the
    // same units, in half the memory, in a code set that keeps ASCII.
    if (n / 2 > 0 && CodePageKeepsAscii(CP_ACP) &&
        NarrowAsciiUnitsInPlace(bytes, static_cast<std::size_t>(n))) {
      decoded.Truncate(n / 2);
      SetDlgItemTextA(IDC_TEXT, std::move(decoded));
    } else {
      DisplayString display = BytesToText(bytes, n, TextForm::Unicode);
      decoded.Empty();
      SetDlgItemTextW(IDC_TEXT, std::move(display.wide));
    }
    CheckRadioButton(IDC_UNICODE, IDC_ANSI_MBCS, IDC_UNICODE);
  } else {
    // The text in the code set is the n bytes as they are, where they were decoded.
    decoded.Truncate(n);
    SetDlgItemTextA(IDC_TEXT, std::move(decoded));
    CheckRadioButton(IDC_UNICODE, IDC_ANSI_MBCS, IDC_ANSI_MBCS);
  }
}

}  // namespace vellum

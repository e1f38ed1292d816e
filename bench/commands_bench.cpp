// To Base64 and From Base64 end to end through the real dialog, from the click to the box ready
// (text set and painted), beside the engine alone on the same data: text to bytes and encoding;
// decoding, the verdict and the display text. Also the peak memory of each command over what the
// process held before it, as a multiple of the text's UTF-16 size, and, for every size that is
// four times another one measured, how many times longer each command took there (4 for time
// that grows linearly with the text).
// Run with QT_QPA_PLATFORM=offscreen on a Release build:  commands_bench [MiB ...]
// (default 1 16 64; `commands_bench 16 64 256` for the growth up to 256 MiB).
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "dialog/vellumdlg.h"
#include "platform/sys/memory.h"
#include "platform/ui/internal.h"
#include "res/resource.h"
#include "tests/support/prose.h"

namespace vellum {
namespace {

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

long StatusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string k;
  long v = 0;
  while (status >> k) {
    if (k == key) {
      status >> v;
      return v;
    }
  }
  return 0;
}

// Starts a new peak: the kernel's high-water mark of resident memory goes back to the current
// resident size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Mostly-ASCII prose in lines ended by CR LF, as a user pastes it.
// Prose in lines ended by CR LF, with a few letters outside ASCII.
std::u16string Prose(std::size_t units) {
  return test::Prose(
      units, u"The quick brown fox jumps over the lazy dog; 0123456789 caf\u00E9 na\u00EFve.\r\n",
      u'x');
}

class Dlg : public CVellumDlg {
 public:
  void Click(int id) {
    QWidget* w = AfxGetWidget(GetDlgItem(id));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(5, w->height() / 2));
    QApplication::processEvents();  // the boxes' paint
  }
};

struct Measure {
  double seconds;
  double peakPerText;  // peak memory over the baseline, in text sizes
};

template <class F>
Measure Run(F&& f, double textBytes) {
  ResetPeak();
  const long before = StatusKiB("VmRSS:");
  const double t0 = Now();
  f();
  const double t = Now() - t0;
  const long peak = StatusKiB("VmHWM:");
  return {t, (peak - before) * 1024.0 / textBytes};
}

}  // namespace
}  // namespace vellum

int main(int argc, char** argv) {
  using namespace vellum;
  QApplication qapp(argc, argv);
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1, 16, 64};

  CWinApp app;
  struct Row {
    int mib;
    double to, from;
  };
  std::vector<Row> rows;
  std::printf("%-8s %-12s %12s %14s %12s %12s\n", "MiB", "command", "dialog s", "peak/text",
              "engine s", "dialog/engine");
  for (int mib : sizes) {
    const std::size_t units = static_cast<std::size_t>(mib) << 19;  // mib MiB of UTF-16
    const double textBytes = 2.0 * static_cast<double>(units);
    const std::u16string text = Prose(units);

    // The engine alone, on the same data.
    double engineTo = 0, engineFrom = 0;
    std::string base64;
    {
      const double t0 = Now();
      const ByteBuffer bytes = TextToBytes(text, TextForm::Unicode);
      std::int32_t length = Base64RequiredLength(bytes.GetCount());
      ResizeLargeBuffer(base64, static_cast<std::size_t>(length));
      Base64EncodeBytes(bytes.GetData(), bytes.GetCount(), base64.data(), &length);
      engineTo = Now() - t0;
    }
    {
      const double t0 = Now();
      const auto d = static_cast<std::int32_t>(base64.size());
      ByteBuffer decoded(d);
      const Base64DecodeResult r = Base64DecodeText(base64.data(), d, decoded.GetData(), d);
      const DecodedKind kind = ClassifyDecoded(decoded.GetData(), r.count);
      const DisplayString shown = BytesToText(decoded.GetData(), r.count, TextForm::Unicode);
      engineFrom = Now() - t0;
      if (kind != DecodedKind::UnicodeText || shown.wide != text) {
        std::fprintf(stderr, "the engine did not give the text back\n");
        return 1;
      }
    }

    Dlg dlg;
    Measure to{}, from{};
    bool ok = false;
    QTimer::singleShot(0, [&] {
      dlg.SetDlgItemTextW(IDC_TEXT, std::u16string(text));
      QApplication::processEvents();
      to = Run([&] { dlg.Click(IDC_TO_BASE64); }, textBytes);
      from = Run([&] { dlg.Click(IDC_FROM_BASE64); }, textBytes);
      CString shown;
      dlg.GetDlgItemText(IDC_TEXT, shown);
      ok = shown.Str() == text && dlg.IsDlgButtonChecked(IDC_UNICODE) == BST_CHECKED;
      dlg.EndDialog(IDOK);
    });
    dlg.DoModal();
    if (!ok) {
      std::fprintf(stderr, "the dialog did not give the text back\n");
      return 1;
    }
    std::printf("%-8d %-12s %12.3f %14.2f %12.3f %12.1f\n", mib, "To Base64", to.seconds,
                to.peakPerText, engineTo, to.seconds / engineTo);
    std::printf("%-8d %-12s %12.3f %14.2f %12.3f %12.1f\n", mib, "From Base64", from.seconds,
                from.peakPerText, engineFrom, from.seconds / engineFrom);
    rows.push_back({mib, to.seconds, from.seconds});
  }
  for (const Row& big : rows) {
    for (const Row& small : rows) {
      if (big.mib != 4 * small.mib) continue;
      std::printf("%d MiB / %d MiB time:  To Base64 %.2f, From Base64 %.2f (4.00 is linear)\n",
                  big.mib, small.mib, big.to / small.to, big.from / small.from);
    }
  }
  return 0;
}

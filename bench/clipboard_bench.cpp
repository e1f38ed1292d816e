// The clipboard through a real X server, against the X transfer alone in the same run:
//  - paste: Ctrl+V of a text that xclip owns into an edit box, beside `xclip -o > /dev/null`
//    reading the same owner, and the paste's reading of the selection into units alone;
//  - copy: Ctrl+C of a box's whole text, read by `xclip -o > /dev/null`, beside xclip serving the
//    same bytes to the same reader.
// Each step by turns with its peer, medians of the rounds. Run on a Release build under Xvfb
// (bench/clipboard.sh does both), with xclip installed.
//
//   clipboard_bench [paste MB] [copy MB] [rounds]     (defaults: 100, 267, 3)
#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/editbox/clipboard.h"
#include "platform/ui/editbox/editbox.h"

namespace {

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// `bytes` of ASCII prose in LF lines, from the licence texts on the machine.
std::string Prose(std::size_t bytes) {
  std::string source;
  for (const char* path :
       {"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0"}) {
    std::ifstream in(path, std::ios::binary);
    source.append(std::istreambuf_iterator<char>(in), {});
  }
  if (source.empty()) source = "The quick brown fox jumps over the lazy dog.\n";
  std::string out;
  out.reserve(bytes);
  while (out.size() < bytes) out.append(source, 0, std::min(source.size(), bytes - out.size()));
  return out;
}

std::string Base64Like(std::size_t bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s(bytes, 'A');
  std::uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = kAlphabet[x & 63];
  }
  return s;
}

// Runs a shell command while the event loop keeps running (so this process can serve a
// selection), and returns its wall time.
double RunTimed(const QString& command, bool quiet = false) {
  QProcess p;
  QEventLoop loop;
  QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
  const double t0 = Now();
  p.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
  loop.exec();
  const double t = Now() - t0;
  if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return t;
  if (!quiet) std::fprintf(stderr, "clipboard_bench: \"%s\" failed\n", qPrintable(command));
  return -1;
}

// xclip owning the clipboard with a file's bytes, until another owner takes it.
void Serve(const std::string& file) {
  RunTimed(QStringLiteral("xclip -i -selection clipboard '%1' >/dev/null 2>&1 &")
               .arg(QString::fromStdString(file)));
  // Until xclip owns the selection.
  for (int i = 0; i < 100; ++i) {
    if (RunTimed(QStringLiteral("xclip -o -selection clipboard -t TARGETS >/dev/null 2>&1"),
                 true) >= 0)
      break;
    QTest::qWait(20);
  }
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string WriteTemp(const std::string& bytes, const char* name) {
  const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                           "/clipboard_bench_" + name;
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::size_t pasteMb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const std::size_t copyMb = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 267;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;

  CEditBox box;
  box.resize(560, 150);
  box.show();
  box.activateWindow();
  box.setFocus();
  if (!QTest::qWaitForWindowExposed(&box)) std::fprintf(stderr, "clipboard_bench: no window\n");

  // Paste.
  const std::string prose = Prose(pasteMb * 1000 * 1000);
  const std::string proseFile = WriteTemp(prose, "prose");
  std::vector<double> xOnly, paste, readOnly;
  for (int r = 0; r < rounds; ++r) {
    box.SetText(u"");
    Serve(proseFile);
    xOnly.push_back(RunTimed(QStringLiteral("xclip -o -selection clipboard >/dev/null")));
    const double t0 = Now();
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    QApplication::processEvents();
    paste.push_back(Now() - t0);
    // The paste's own share: the selection read and converted into units, without the box.
    const double t1 = Now();
    const vellum::editbox::SPasteResult read = vellum::editbox::ReadClipboardText();
    readOnly.push_back(Now() - t1);
    if (read.units.Size() != prose.size())
      std::fprintf(stderr, "clipboard_bench: read %zu units, not %zu\n", read.units.Size(),
                   prose.size());
    if (static_cast<std::size_t>(box.GetTextLength()) != prose.size())
      std::fprintf(stderr, "clipboard_bench: the box holds %d units, not %zu\n",
                   box.GetTextLength(), prose.size());
  }
  std::printf(
      "paste %zu MB: box %.3f s (reading the selection into units %.3f s, ratio %.2f), "
      "xclip -o alone %.3f s, ratio %.2f\n",
      pasteMb, Median(paste), Median(readOnly), Median(readOnly) / Median(xOnly), Median(xOnly),
      Median(paste) / Median(xOnly));

  // Copy.
  const std::string line = Base64Like(copyMb * 1000 * 1000);
  const std::string lineFile = WriteTemp(line, "line");
  box.SetText(std::u16string(line.begin(), line.end()));
  std::vector<double> xServe, copy, ctrlC;
  for (int r = 0; r < rounds; ++r) {
    Serve(lineFile);
    xServe.push_back(RunTimed(QStringLiteral("xclip -o -selection clipboard >/dev/null")));
    box.SelectAll();
    // Pointer motion over the window brings the toolkit's idea of the server's time up to date,
    // as the user's own key press would: a selection taken with an older time is refused.
    RunTimed(QStringLiteral("xdotool mousemove --window %1 10 10 mousemove --window %1 20 20")
                 .arg(box.winId()));
    QTest::qWait(50);
    const double t0 = Now();
    QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
    ctrlC.push_back(Now() - t0);

    RunTimed(QStringLiteral("xclip -o -selection clipboard | wc -c > %1.count")
                 .arg(QString::fromStdString(lineFile)));
    copy.push_back(Now() - t0);
    // Only the box offers this target: the bytes read were its own.
    if (RunTimed(QStringLiteral("xclip -o -selection clipboard -t TARGETS | "
                                "grep -q 'text/plain;charset=utf-8'"),
                 true) < 0)
      std::fprintf(stderr, "clipboard_bench: the copy did not take the clipboard\n");
    std::ifstream count(lineFile + ".count");
    std::size_t n = 0;
    count >> n;
    if (n != line.size())
      std::fprintf(stderr, "clipboard_bench: read %zu bytes, not %zu\n", n, line.size());
    QGuiApplication::clipboard()->clear();
  }
  std::printf(
      "copy %zu MB: Ctrl+C read by xclip -o %.3f s (the Ctrl+C itself %.3f s), xclip serving %.3f "
      "s, ratio %.2f\n",
      copyMb, Median(copy), Median(ctrlC), Median(xServe), Median(copy) / Median(xServe));
  // The last xclip ends on losing the clipboard.
  Serve(proseFile);
  QGuiApplication::clipboard()->setText(QStringLiteral("end"));
  QTest::qWait(100);
  std::remove(proseFile.c_str());
  std::remove(lineFile.c_str());
  std::remove((lineFile + ".count").c_str());
  return 0;
}

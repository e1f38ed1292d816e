// The edit box against QPlainTextEdit (wrapping anywhere at the widget's width) on one unbroken
// line, as a Base64 text always is: setting the text with its first paint, one keystroke at the
// start and one at the end, scrolling to the end, select all and copy; and the memory the box
// takes for a 100 Mi-unit text. With --dump, the same steps on a binary dump instead: short lines
// of hex pairs separated by spaces, which the layout cannot take eight units at a time without
// looking at the spaces. Run with QT_QPA_PLATFORM=offscreen on a Release build.
//
//   editbox_bench [--plain-100] [--dump]   (--plain-100 also runs QPlainTextEdit at 100 Mi units)
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/ui/editbox/editbox.h"

namespace vellum {
namespace {

constexpr int kWidth = 560;
constexpr int kHeight = 150;
constexpr std::int32_t kMi = 1 << 20;

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// CPU time of the process: on a shared machine it moves less with others' load than the clock.
double Cpu() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

struct Time {
  double wall = 0, cpu = 0;
};

class Stopwatch {
 public:
  Stopwatch() : m_wall(Now()), m_cpu(Cpu()) {}
  Time Elapsed() const { return {Now() - m_wall, Cpu() - m_cpu}; }

 private:
  double m_wall, m_cpu;
};

long RssBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

std::u16string Base64Line(std::int32_t units) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::u16string s(static_cast<std::size_t>(units), u'A');
  std::uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char16_t>(kAlphabet[x & 63]);
  }
  if (units >= 2) s[s.size() - 1] = s[s.size() - 2] = u'=';
  return s;
}

// The dump of random bytes, about `units` long.
std::u16string DumpText(std::int32_t units) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(units / 66) * 16);
  std::uint32_t x = 2463534242u;
  for (auto& b : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return RenderBinaryDump(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

struct Figures {
  Time set, keyStart, scrollEnd, keyEnd, copyAll;
};

void Settle(QWidget* w) {
  w->repaint();
  QApplication::processEvents();
}

// Every step is timed until the widget has painted the result.
template <class SetText, class Widget>
Figures Run(Widget* w, QWidget* focus, SetText setText) {
  Figures f;
  Stopwatch t;
  setText();
  Settle(w);
  f.set = t.Elapsed();

  QTest::keyClick(focus, Qt::Key_Home, Qt::ControlModifier);
  Settle(w);
  t = Stopwatch();
  QTest::keyClick(focus, Qt::Key_X);
  Settle(w);
  f.keyStart = t.Elapsed();

  t = Stopwatch();
  QTest::keyClick(focus, Qt::Key_End, Qt::ControlModifier);
  Settle(w);
  f.scrollEnd = t.Elapsed();

  t = Stopwatch();
  QTest::keyClick(focus, Qt::Key_Y);
  Settle(w);
  f.keyEnd = t.Elapsed();

  t = Stopwatch();
  QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier);
  Settle(w);
  f.copyAll = t.Elapsed();
  return f;
}

Figures RunEditBox(const std::u16string& text) {
  CEditBox box;
  box.resize(kWidth, kHeight);
  box.show();
  box.activateWindow();
  box.setFocus();
  if (!QTest::qWaitForWindowExposed(&box)) std::fprintf(stderr, "edit box not exposed\n");
  // The caller's copy is made before the clock starts: the dialog hands over a string it built.
  std::u16string copy = text;
  Figures f = Run(&box, &box, [&] { box.SetText(std::move(copy)); });
  std::u16string expected = u"x" + text + u"y";
  if (box.GetText() != expected) std::fprintf(stderr, "edit box: text differs after the run\n");
  if (QGuiApplication::clipboard()->text().size() != qsizetype(expected.size()))
    std::fprintf(stderr, "edit box: clipboard holds %lld units\n",
                 static_cast<long long>(QGuiApplication::clipboard()->text().size()));
  QGuiApplication::clipboard()->clear();
  return f;
}

Figures RunPlain(const std::u16string& text) {
  QPlainTextEdit edit;
  edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
  edit.setWordWrapMode(QTextOption::WrapAnywhere);
  edit.resize(kWidth, kHeight);
  edit.show();
  edit.activateWindow();
  edit.setFocus();
  if (!QTest::qWaitForWindowExposed(&edit)) std::fprintf(stderr, "plain text edit not exposed\n");
  QString q(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
  Figures f = Run(&edit, &edit, [&] { edit.setPlainText(q); });
  QGuiApplication::clipboard()->clear();
  return f;
}

void PrintRow(const char* op, Time box, Time plain, bool havePlain) {
  if (havePlain)
    std::printf("  %-22s %9.4f s (%.4f) %9.4f s (%.4f) %9.2fx\n", op, box.wall, box.cpu, plain.wall,
                plain.cpu, plain.wall / std::max(box.wall, 1e-7));
  else
    std::printf("  %-22s %9.4f s (%.4f) %20s %10s\n", op, box.wall, box.cpu, "not run", "-");
}

// Both widgets on the same text, one row per step.
void Compare(const char* what, std::int32_t mi, const std::u16string& text, bool plain100) {
  Figures box = RunEditBox(text);
  bool havePlain = mi < 100 || plain100;
  Figures plain;
  if (havePlain) plain = RunPlain(text);
  std::printf("%s %d Mi units, %dx%d px, wall (cpu):\n", what, mi, kWidth, kHeight);
  std::printf("  %-22s %20s %20s %10s\n", "", "CEditBox", "QPlainTextEdit", "ratio");
  PrintRow("set text + paint", box.set, plain.set, havePlain);
  PrintRow("keystroke at start", box.keyStart, plain.keyStart, havePlain);
  PrintRow("Ctrl+End (to the end)", box.scrollEnd, plain.scrollEnd, havePlain);
  PrintRow("keystroke at end", box.keyEnd, plain.keyEnd, havePlain);
  PrintRow("select all + copy", box.copyAll, plain.copyAll, havePlain);
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace
}  // namespace vellum

int main(int argc, char** argv) {
  using namespace vellum;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  bool plain100 = false, dump = false;
  for (int i = 1; i < argc; ++i) {
    plain100 = plain100 || std::strcmp(argv[i], "--plain-100") == 0;
    dump = dump || std::strcmp(argv[i], "--dump") == 0;
  }
  QApplication app(argc, argv);

  if (dump) {
    for (std::int32_t mi : {10, 100}) Compare("A dump of", mi, DumpText(mi * kMi), plain100);
    return 0;
  }

  // Memory first, on a fresh heap: the box's footprint for 100 Mi units against the text's size.
  {
    CEditBox box;
    box.resize(kWidth, kHeight);
    box.show();
    if (!QTest::qWaitForWindowExposed(&box)) std::fprintf(stderr, "edit box not exposed\n");
    long shown = RssBytes();
    box.SetText(Base64Line(100 * kMi));
    Settle(&box);
    long afterSet = RssBytes();
    QTest::keyClick(&box, Qt::Key_End, Qt::ControlModifier);
    Settle(&box);
    long afterScroll = RssBytes();
    double textBytes = 2.0 * 100 * kMi;
    std::printf("Memory, 100 Mi units (%.0f MB of UTF-16):\n", textBytes / 1e6);
    std::printf("  RSS growth after SetText and first paint: %.1f MB (%.3f x the text)\n",
                (afterSet - shown) / 1e6, (afterSet - shown) / textBytes);
    std::printf("  RSS growth after scrolling to the end:    %.1f MB (%.3f x the text)\n",
                (afterScroll - shown) / 1e6, (afterScroll - shown) / textBytes);
  }
  {
    long shown = 0, afterSet = 0;
    QPlainTextEdit edit;
    edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit.setWordWrapMode(QTextOption::WrapAnywhere);
    edit.resize(kWidth, kHeight);
    edit.show();
    if (!QTest::qWaitForWindowExposed(&edit)) std::fprintf(stderr, "plain text edit not exposed\n");
    shown = RssBytes();
    {
      std::u16string text = Base64Line(10 * kMi);
      edit.setPlainText(
          QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size())));
    }
    Settle(&edit);
    afterSet = RssBytes();
    double textBytes = 2.0 * 10 * kMi;
    std::printf("  QPlainTextEdit, 10 Mi units: RSS growth %.1f MB (%.3f x the text)\n\n",
                (afterSet - shown) / 1e6, (afterSet - shown) / textBytes);
  }

  for (std::int32_t mi : {1, 10, 100})
    Compare("One unbroken line of", mi, Base64Line(mi * kMi), plain100);
  return 0;
}

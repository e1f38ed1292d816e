// The edit box's clipboard on a real X server (run under Xvfb on the xcb platform), against other
// programs' owners and readers: xclip, and small owners of our own (x11_owner.py) that offer
// other charsets or misbehave. Also the piecewise decoding the paste relies on.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/sys/parts.h"
#include "platform/sys/utf.h"
#include "platform/ui/editbox/clipboard.h"
#include "platform/ui/editbox/editbox.h"

namespace vellum::test {
namespace {

using editbox::CTextDecoder;
using editbox::ECharset;

// --- Piecewise decoding ------------------------------------------------------------------------

// Gives the decoder the bytes in pieces cut at `cuts`, and finishes.
void Feed(CTextDecoder& decoder, const std::string& bytes, const std::vector<std::size_t>& cuts) {
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    decoder.Append(bytes.data() + at, cut - at);
    at = cut;
  }
  decoder.Append(bytes.data() + at, bytes.size() - at);
  decoder.Finish();
}

std::u16string Decode(ECharset charset, const std::string& bytes,
                      const std::vector<std::size_t>& cuts) {
  CTextDecoder decoder(charset);
  Feed(decoder, bytes, cuts);
  return std::u16string(decoder.Units().View());
}

// The UTF-16 of UTF-8 bytes, from the conversion kernel in one call.
std::u16string Utf16Of(const std::string& bytes) {
  std::u16string whole(bytes.size(), u'\0');
  whole.resize(utf::ActiveKernel()
                   .utf8ToUtf16(bytes.data(), bytes.size(), whole.data(), whole.size())
                   .written);
  return whole;
}

TEST(ClipboardDecoding, PiecesGiveWhatTheWholeGives) {
  // Well-formed and ill-formed UTF-8 of every length, truncated sequences, surrogate encodings,
  // overlong forms and stray continuation bytes, cut at random places.
  const std::vector<std::string> parts = {
      "a",        "\xc3\xa9",     "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe0\x80", "\xed\xa0\x80",
      "\xc0\xaf", "\x80",         "\xbf\xbf",     "\xf4\x90\x80\x80", "\xf0\x9f", "\xe2",
      "\xff",     "\xef\xbb\xbf", "\r\n"};
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    const int count = 1 + static_cast<int>(rng() % 24);
    for (int i = 0; i < count; ++i) bytes += parts[rng() % parts.size()];
    std::vector<std::size_t> cuts;
    for (std::size_t c = 0; c < bytes.size(); ++c)
      if (rng() % 3 == 0) cuts.push_back(c);
    const std::u16string whole = Utf16Of(bytes);
    ASSERT_EQ(Decode(ECharset::Utf8, bytes, cuts), whole) << round;
    ASSERT_EQ(Decode(ECharset::Utf8, bytes, {}), whole) << round;
  }
}

TEST(ClipboardDecoding, AsciiStaysBytesUntilTheFirstOtherCharacter) {
  // Long ASCII runs (past the 64-byte blocks tested at once), then a character that is not ASCII
  // at every place near a block's edge, cut into pieces at random places.
  std::mt19937 rng(11);
  const std::string tails[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xff", "\x80"};
  for (std::size_t length : {0, 1, 63, 64, 65, 127, 128, 129, 1000}) {
    std::string ascii(length, ' ');
    for (char& c : ascii) c = static_cast<char>(0x20 + rng() % 0x5F);
    for (const std::string& tail : tails) {
      for (const std::string& bytes : {ascii, ascii + tail, ascii + tail + ascii}) {
        std::vector<std::size_t> cuts;
        for (std::size_t c = 1; c < bytes.size(); ++c)
          if (rng() % 40 == 0) cuts.push_back(c);
        const std::u16string whole = Utf16Of(bytes);
        CTextDecoder decoder(ECharset::Utf8);
        decoder.Expect(bytes.size());
        Feed(decoder, bytes, cuts);
        // Kept as bytes exactly while the text is ASCII.
        EXPECT_EQ(decoder.Units().Narrow(), bytes == ascii) << length << " " << bytes.size();
        if (decoder.Units().Narrow()) {
          const auto kept = decoder.Units().Bytes();
          EXPECT_EQ(std::string(kept.begin(), kept.end()), bytes);
        }
        EXPECT_EQ(decoder.Units().Size(), whole.size());
        EXPECT_EQ(std::u16string(decoder.Units().View()), whole) << length << " " << bytes.size();
      }
    }
  }
}

TEST(ClipboardDecoding, Utf16ByteOrdersAndLatin1) {
  struct SCase {
    ECharset charset;
    std::string bytes;
    std::u16string units;
  };
  const SCase cases[] = {
      {ECharset::Utf16, std::string("\xff\xfeh\0i\0", 6), u"hi"},
      {ECharset::Utf16, std::string("\xfe\xff\0h\0i", 6), u"hi"},
      {ECharset::Utf16, std::string("\xff\xfe\xff\xfeh\0", 6), u"\ufeffh"},
      {ECharset::Utf16, std::string("h\0i\0", 4), u"hi"},
      {ECharset::Utf16, std::string("h\0\x00\xd8x", 5), u"h\xd800"},  // odd last byte dropped
      {ECharset::Utf16Le, std::string("\xff\xfeh\0", 4), u"\ufeffh"},
      {ECharset::Utf16Be, std::string("\xfe\xff\0h", 4), u"\ufeffh"},
      {ECharset::Latin1, "caf\xe9\xa0\xff", u"caf\u00e9\u00a0\u00ff"},
  };
  for (const SCase& c : cases) {
    // Whole, and one byte at a time.
    std::vector<std::size_t> bytewise;
    for (std::size_t i = 1; i < c.bytes.size(); ++i) bytewise.push_back(i);
    EXPECT_EQ(Decode(c.charset, c.bytes, {}), c.units);
    EXPECT_EQ(Decode(c.charset, c.bytes, bytewise), c.units);
  }
}

TEST(ClipboardDecoding, TargetNames) {
  ECharset c;
  ASSERT_TRUE(editbox::CharsetOfTarget("UTF8_STRING", &c));
  EXPECT_EQ(c, ECharset::Utf8);
  ASSERT_TRUE(editbox::CharsetOfTarget("text/plain;charset=UTF-16", &c));
  EXPECT_EQ(c, ECharset::Utf16);
  ASSERT_TRUE(editbox::CharsetOfTarget("text/plain; charset=iso-8859-1", &c));
  EXPECT_EQ(c, ECharset::Latin1);
  ASSERT_TRUE(editbox::CharsetOfTarget("STRING", &c));
  EXPECT_EQ(c, ECharset::Latin1);
  EXPECT_FALSE(editbox::CharsetOfTarget("text/html", &c));
  EXPECT_FALSE(editbox::CharsetOfTarget("image/png", &c));
  EXPECT_FALSE(editbox::CharsetOfTarget("COMPOUND_TEXT", &c));
}

// --- Real owners and readers -------------------------------------------------------------------

// Runs a command, the event loop going on meanwhile (so that this process can serve a selection
// the command reads), and gives its standard output.
QByteArray RunCommand(const QString& program, const QStringList& args, int* status = nullptr) {
  QProcess p;
  QEventLoop loop;
  QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  p.start(program, args);
  if (p.waitForStarted()) loop.exec();
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished();
  }
  if (status != nullptr) *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return p.readAllStandardOutput();
}

class X11ClipboardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "editbox_x11_clipboard_test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  }

  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      GTEST_SKIP() << "needs an X server (QT_QPA_PLATFORM=xcb)";
    ASSERT_TRUE(dir.isValid());
    box = std::make_unique<CEditBox>();
    box->resize(300, 120);
    box->show();
    box->activateWindow();
    box->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    // Pointer motion gives the toolkit the server's time, which it takes selections with.
    RunCommand(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QStringLiteral("--window"),
                QString::number(box->winId()), QStringLiteral("5"), QStringLiteral("5")});
    QTest::qWait(50);
  }

  void TearDown() override {
    if (owner) {
      owner->kill();
      owner->waitForFinished();
    }
    box.reset();
  }

  QString File(const std::string& bytes) {
    const QString path = dir.filePath(QString::number(++files));
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
    return path;
  }

  // xclip owning CLIPBOARD with `bytes` as `target`.
  void OwnWithXclip(const std::string& bytes, const char* target = "UTF8_STRING") {
    StartOwner(
        QStringLiteral("xclip"),
        {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
         QStringLiteral("-t"), QString::fromLatin1(target), QStringLiteral("-i"), File(bytes)},
        false);
  }

  // Our own owner in `mode` (see x11_owner.py).
  void OwnWith(const char* mode, const char* target, const std::string& bytes) {
    StartOwner(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(VELLUM_X11_OWNER), QString::fromLatin1(mode),
                QString::fromLatin1(target), File(bytes)},
               true);
  }

  void StartOwner(const QString& program, const QStringList& args, bool saysReady) {
    if (owner) {
      owner->kill();
      owner->waitForFinished();
    }
    owner = std::make_unique<QProcess>();
    // xclip talks about every request it serves; our owner's errors are shown.
    if (saysReady)
      owner->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    else
      owner->setStandardErrorFile(QProcess::nullDevice());
    owner->start(program, args);
    ASSERT_TRUE(owner->waitForStarted());
    if (saysReady) {
      ASSERT_TRUE(owner->waitForReadyRead(10000));
      ASSERT_TRUE(owner->readLine().startsWith("ready"));
    } else {
      // Until CLIPBOARD has another owner than this process.
      for (int i = 0; i < 200; ++i) {
        int status = 1;
        RunCommand(QStringLiteral("xclip"),
                   {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                    QStringLiteral("-t"), QStringLiteral("TARGETS")},
                   &status);
        if (status == 0 && !ownedHere()) break;
        QTest::qWait(20);
      }
    }
  }

  // Whether the program's own copy holds CLIPBOARD: only it offers this target.
  static bool ownedHere() {
    return RunCommand(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                                QStringLiteral("clipboard"), QStringLiteral("-t"),
                                                QStringLiteral("TARGETS")})
        .contains("text/plain;charset=utf-8");
  }

  // The selection as another program reads it.
  QByteArray ReadWithXclip(const char* selection = "clipboard",
                           const char* target = "UTF8_STRING") {
    return RunCommand(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                                QString::fromLatin1(selection),
                                                QStringLiteral("-t"), QString::fromLatin1(target)});
  }

  void Paste() { QTest::keyClick(box.get(), Qt::Key_V, Qt::ControlModifier); }

  void CopyAll() {
    box->SelectAll();
    QTest::keyClick(box.get(), Qt::Key_C, Qt::ControlModifier);
  }

  QTemporaryDir dir;
  int files = 0;
  std::unique_ptr<CEditBox> box;
  std::unique_ptr<QProcess> owner;
};

TEST_F(X11ClipboardTest, PasteKeepsALeadingByteOrderMark) {
  OwnWithXclip("\xef\xbb\xbfhello");
  Paste();
  EXPECT_EQ(box->GetText(), u"\ufeffhello");
}

TEST_F(X11ClipboardTest, PasteReadsEveryCharsetOffered) {
  struct SCase {
    const char* mode;
    const char* target;
    std::string bytes;
    std::u16string units;
  };
  std::string longUtf8;
  std::u16string longUnits;
  for (int i = 0; i < 3000; ++i) {
    longUtf8 += "x\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
    longUnits += u"x\u00e9\u20ac\U0001F600";
  }
  const SCase cases[] = {
      {"plain", "text/plain;charset=utf-16", std::string("\xff\xfeh\0\xe9\0", 6), u"h\u00e9"},
      {"plain", "text/plain;charset=utf-16", std::string("\xff\xfe\xff\xfeh\0", 6), u"\ufeffh"},
      {"plain", "text/plain;charset=UTF-16LE", std::string("\x00\xd8h\0", 4), u"\xd800h"},
      {"plain", "text/plain;charset=ISO-8859-1", "caf\xe9", u"caf\u00e9"},
      {"plain", "STRING", "\xa0x", u"\u00a0x"},
      {"plain", "text/plain;charset=utf-8", "\xef\xbb\xbf\xed\xa0\x80",
       u"\ufeff\ufffd\ufffd\ufffd"},
      // Pieces of 4 KiB that end inside characters.
      {"incr", "UTF8_STRING", longUtf8, longUnits},
      {"incr", "text/plain;charset=utf-16be", std::string("\0a\xd8\x3d\xde\x00", 6),
       u"a\U0001F600"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.target);
    box->SetText(u"");
    OwnWith(c.mode, c.target, c.bytes);
    Paste();
    EXPECT_EQ(box->GetTextLength(), static_cast<std::int32_t>(c.units.size()));
    EXPECT_TRUE(box->GetText() == c.units);
    owner->kill();
    owner->waitForFinished();
  }
}

TEST_F(X11ClipboardTest, CopyGivesEveryUnitUtf8CanCarryOnBothSelections) {
  box->SetText(
      std::u16string(u"\ufeffa\xd800"
                     u"b\U0001F600\r\n"));
  CopyAll();
  const QByteArray expected(
      "\xef\xbb\xbf"
      "a\xef\xbf\xbd"
      "b\xf0\x9f\x98\x80\r\n");
  EXPECT_EQ(ReadWithXclip("clipboard"), expected);
  EXPECT_EQ(ReadWithXclip("clipboard", "text/plain;charset=utf-8"), expected);
  EXPECT_EQ(ReadWithXclip("primary"), expected);
  // Inside the program the copy keeps even the lone surrogate.
  box->SetText(u"");
  Paste();
  EXPECT_EQ(box->GetText(),
            u"\ufeffa\xd800"
            u"b\U0001F600\r\n");
}

// Text the box keeps as bytes (Base64, pasted ASCII) goes out as the UTF-8 of its units: runs of
// ASCII whole, each unit from 0x80 to 0xFF as two bytes.
TEST_F(X11ClipboardTest, CopyOfTextKeptAsBytesIsTheUtf8OfItsUnits) {
  std::string latin1, utf8;
  for (int i = 0; i < 1000; ++i) {
    latin1 += std::string(static_cast<std::size_t>(60 + i % 9), 'Q') + "\xe9\x80\xff\r\n";
    utf8 += std::string(static_cast<std::size_t>(60 + i % 9), 'Q') + "\xc3\xa9\xc2\x80\xc3\xbf\r\n";
  }
  CLargeBuffer bytes(latin1.size());
  std::memcpy(bytes.Data(), latin1.data(), latin1.size());
  box->SetText(std::move(bytes), static_cast<std::int32_t>(latin1.size()), false);
  CopyAll();
  EXPECT_TRUE(ReadWithXclip().toStdString() == utf8);
}

// A copy made in parts (forced here onto any size): pieces
// kept as bytes cut into slices, and a piece of UTF-16 units between them, go out as the UTF-8 of
// the whole; a lone surrogate among them still keeps the units for a paste inside the program.
TEST_F(X11ClipboardTest, ACopyMadeInPartsIsTheUtf8OfTheWholeText) {
  SetPassPartsForTesting(1, 8);
  auto toUtf8 = [](const std::u16string& units) {
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()))
        .toUtf8()
        .toStdString();
  };
  std::string latin1;
  while (latin1.size() < (std::size_t{3} << 20) + 12345)
    latin1 += std::string(61, 'Q') + "\xe9\x80\xff\r\n" + std::string(7, 'z');
  CLargeBuffer bytes(latin1.size());
  std::memcpy(bytes.Data(), latin1.data(), latin1.size());
  box->SetText(std::move(bytes), static_cast<std::int32_t>(latin1.size()), false);
  std::u16string units(latin1.begin(), latin1.end());
  for (char16_t& u : units) u = static_cast<unsigned char>(u);
  const std::int32_t at = (1 << 20) + 17;  // inside the second slice
  box->SetSel(at, at);
  box->ReplaceSel(u"\u20ac\U0001F600");
  units.insert(static_cast<std::size_t>(at), u"\u20ac\U0001F600");
  ASSERT_EQ(box->GetText(), units);
  CopyAll();
  EXPECT_TRUE(ReadWithXclip().toStdString() == toUtf8(units));

  box->SetSel(2 * at, 2 * at);
  box->ReplaceSel(u"\xd800");
  units.insert(units.begin() + 2 * at, u'\xd800');
  CopyAll();
  // U+FFFD for the surrogate.
  const std::string around = toUtf8(units.substr(0, static_cast<std::size_t>(2 * at))) +
                             "\xef\xbf\xbd" +
                             toUtf8(units.substr(static_cast<std::size_t>(2 * at) + 1));
  EXPECT_TRUE(ReadWithXclip().toStdString() == around);
  box->SetText(u"");
  Paste();
  EXPECT_EQ(box->GetText(), units);
  SetPassPartsForTesting(0, 0);
}

// A big copy of ASCII that the program set is served from the text's own storage: it must stay
// what was copied after the box lets the text go, on both selections and for a paste, and a
// selection that leaves that storage (here into typed text) is the UTF-8 of its units as before.
TEST_F(X11ClipboardTest, ABigAsciiCopyOfTheSetTextStaysWhatWasCopied) {
  std::string ascii;
  for (int i = 0; ascii.size() < (std::size_t{3} << 20) + 7; ++i)
    ascii += std::string(static_cast<std::size_t>(50 + i % 29), static_cast<char>('A' + i % 26)) +
             "\r\n";
  auto set = [&] {
    CLargeBuffer bytes(ascii.size());
    std::memcpy(bytes.Data(), ascii.data(), ascii.size());
    box->SetText(std::move(bytes), static_cast<std::int32_t>(ascii.size()), false);
  };
  set();
  const auto from = static_cast<std::int32_t>(ascii.size() / 3);
  const std::string part = ascii.substr(static_cast<std::size_t>(from), std::size_t{2} << 20);
  box->SetSel(from, from + static_cast<std::int32_t>(part.size()));
  QTest::keyClick(box.get(), Qt::Key_C, Qt::ControlModifier);
  box->SetText(u"gone");
  QTest::keyClick(box.get(), Qt::Key_End);
  QTest::keyClicks(box.get(), QStringLiteral("xyz"));
  EXPECT_TRUE(ReadWithXclip().toStdString() == part);
  EXPECT_TRUE(ReadWithXclip("primary").toStdString() == part);
  box->SetText(u"");
  Paste();
  EXPECT_TRUE(box->GetText() == std::u16string(part.begin(), part.end()));

  set();
  const auto end = static_cast<std::int32_t>(ascii.size());
  box->SetSel(end, end);
  box->ReplaceSel(u"\u00e9!");
  CopyAll();
  box->SetText(u"");
  EXPECT_TRUE(ReadWithXclip().toStdString() == ascii + "\xc3\xa9!");
}

TEST_F(X11ClipboardTest, ABigCopyGoesOutInPiecesAndLatin1WhereAskedFor) {
  // Megabytes: served in pieces, to one reader after another.
  std::u16string text;
  std::string utf8;
  for (int i = 0; i < 200000; ++i) {
    text += u"caf\u00e9 \u20ac\r\n";
    utf8 += "caf\xc3\xa9 \xe2\x82\xac\r\n";
  }
  box->SetText(text);
  CopyAll();
  for (int reader = 0; reader < 2; ++reader) {
    const QByteArray out = ReadWithXclip();
    EXPECT_EQ(out.size(), static_cast<qsizetype>(utf8.size()));
    EXPECT_TRUE(out.toStdString() == utf8);
  }
  box->SetText(std::u16string(u"caf\u00e9 \u20ac"));
  CopyAll();
  EXPECT_EQ(ReadWithXclip("clipboard", "STRING"), QByteArray("caf\xe9 ?"));
}

TEST_F(X11ClipboardTest, TextRoundTripsThroughAnotherOwner) {
  const std::u16string texts[] = {u"\ufeffhello", u"\ufeff", u"a\r\rb\n\u00e9\U0001F600"};
  for (const std::u16string& text : texts) {
    box->SetText(text);
    CopyAll();
    const QByteArray out = ReadWithXclip();
    OwnWithXclip(out.toStdString());
    box->SetText(u"");
    Paste();
    EXPECT_EQ(box->GetText(), text);
    owner->kill();
    owner->waitForFinished();
  }
}

TEST_F(X11ClipboardTest, StalledOrDyingOwnersGiveUpWithinTwoSecondsAndTheWindowPaints) {
  const char* modes[] = {"silent", "no-targets", "incr-stall", "die"};
  for (const char* mode : modes) {
    SCOPED_TRACE(mode);
    box->SetText(u"kept");
    box->SetSel(4, 4);
    OwnWith(mode, "UTF8_STRING", std::string(20000, 'x'));
    int paints = 0;
    QTimer repaint;
    repaint.callOnTimeout([&] { box->viewport()->update(); });
    struct CPaintCounter : QObject {
      int* count;
      explicit CPaintCounter(int* c) : count(c) {}
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++*count;
        return false;
      }
    } counter(&paints);
    box->viewport()->installEventFilter(&counter);
    repaint.start(50);
    QElapsedTimer clock;
    clock.start();
    Paste();
    const qint64 ms = clock.elapsed();
    repaint.stop();
    box->viewport()->removeEventFilter(&counter);
    EXPECT_LT(ms, 2000);
    EXPECT_GE(paints, 3) << "in " << ms << " ms";
    EXPECT_EQ(box->GetText(), u"kept");
    owner->kill();
    owner->waitForFinished();
  }
}

TEST_F(X11ClipboardTest, ASlowTransferThatKeepsMovingIsPastedWhole) {
  // 24 pieces a quarter of a second apart: longer in all than any owner may stay silent.
  std::string bytes;
  for (int i = 0; i < 24 * 256; ++i) bytes += static_cast<char>('a' + i % 26);
  OwnWith("trickle", "UTF8_STRING", bytes);
  Paste();
  EXPECT_EQ(box->GetTextLength(), static_cast<std::int32_t>(bytes.size()));
  EXPECT_TRUE(box->GetText() == std::u16string(bytes.begin(), bytes.end()));
}

// The bytes the C library holds for the program, in use or mapped for big blocks.
std::size_t HeldBytes() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

std::size_t AddressSpace() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Run by the next test in a process of its own, whose address space it limits.
TEST_F(X11ClipboardTest, OutOfMemoryChild) {
  if (std::getenv("VELLUM_OOM_CHILD") == nullptr) GTEST_SKIP() << "run by PasteThatDoesNotFit";
  box->SetText(u"kept");
  QSignalSpy reported(box.get(), &CEditBox::outOfMemory);
  const std::size_t before = HeldBytes();
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
  const rlimit old = limit;
  limit.rlim_cur = AddressSpace() + (256u << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
  Paste();
  ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);
  EXPECT_EQ(reported.count(), 1);
  EXPECT_EQ(box->GetText(), u"kept");
  EXPECT_LT(HeldBytes(), before + (8u << 20)) << "before: " << before;
}

TEST_F(X11ClipboardTest, PasteThatDoesNotFitReportsOutOfMemoryAndGivesItsMemoryBack) {
  // 200 MB, 400 MB as units: more than the child's limit leaves room for.
  OwnWithXclip(std::string(200u << 20, 'x'));
  int status = -1;
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("VELLUM_OOM_CHILD"), QStringLiteral("1"));
  child.setProcessEnvironment(env);
  QEventLoop loop;
  QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=X11ClipboardTest.OutOfMemoryChild")});
  ASSERT_TRUE(child.waitForStarted());
  QTimer::singleShot(120000, &loop, &QEventLoop::quit);
  loop.exec();
  status = child.state() == QProcess::NotRunning && child.exitStatus() == QProcess::NormalExit
               ? child.exitCode()
               : -1;
  if (child.state() != QProcess::NotRunning) child.kill(), child.waitForFinished();
  EXPECT_EQ(status, 0);
}

// Run by the next test in a process of its own, which ends owning the clipboard.
TEST_F(X11ClipboardTest, HandOverChild) {
  if (std::getenv("VELLUM_HANDOVER_CHILD") == nullptr) GTEST_SKIP() << "run by TheTextOutlives";
  box->SetText(std::u16string(u"\ufeffkept \u00e9"));
  CopyAll();
}

TEST_F(X11ClipboardTest, TheTextOutlivesTheProgramWithAClipboardManager) {
  const QString saved = dir.filePath(QStringLiteral("saved"));
  StartOwner(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(VELLUM_X11_OWNER), QStringLiteral("manager"),
              QStringLiteral("UTF8_STRING"), saved},
             true);
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("VELLUM_HANDOVER_CHILD"), QStringLiteral("1"));
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=X11ClipboardTest.HandOverChild")});
  ASSERT_TRUE(child.waitForFinished(30000));
  EXPECT_EQ(child.exitCode(), 0);
  ASSERT_TRUE(owner->waitForFinished(10000));
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("\xef\xbb\xbfkept \xc3\xa9"));
}

// Opens the box's context menu with a right-click and gives whether Paste was enabled; the menu is
// closed as soon as it shows.
bool PasteEnabledInContextMenu(CEditBox* box) {
  bool enabled = false;
  QTimer poll;
  poll.callOnTimeout([&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    poll.stop();
    for (QAction* a : menu->actions())
      if (a->text() == QStringLiteral("&Paste")) enabled = a->isEnabled();
    menu->close();
  });
  poll.start(10);
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 10),
                          box->viewport()->mapToGlobal(QPoint(20, 10)));
  QApplication::sendEvent(box->viewport(), &event);
  return enabled;
}

TEST_F(X11ClipboardTest, ContextMenuDoesNotWaitForASilentOwner) {
  box->SetText(u"text");
  OwnWith("silent", "UTF8_STRING", "x");
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(PasteEnabledInContextMenu(box.get()));
  EXPECT_LT(clock.elapsed(), 2000);
  owner->kill();
  owner->waitForFinished();
  OwnWithXclip("abc");
  EXPECT_TRUE(PasteEnabledInContextMenu(box.get()));
  OwnWith("plain", "image/png", "x");
  EXPECT_FALSE(PasteEnabledInContextMenu(box.get()));
}

}  // namespace
}  // namespace vellum::test

// Failures as the user sees them: a text too long to encode, and memory running out in the middle
// of a command. The dialog reports each with a message box and goes on working.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <clocale>
#include <fstream>
#include <random>
#include <string>

#include "dialog/vellumdlg.h"
#include "res/resource.h"
#include "tests/support/uiapp.h"

namespace vellum::test {

namespace {

class FailuresTest : public ::testing::Test {
 public:
  QWidget* W(int id) { return ItemWidget(dlg, id); }
  std::string Narrow(int id) { return ItemNarrowText(dlg, id); }
  std::size_t Length(int id) {
    return static_cast<std::size_t>(dlg.GetDlgItem(id)->GetWindowTextLength());
  }
  void Click(int id) { ClickItem(dlg, id); }
  // Clicks a command button and waits for the message box it raises.
  std::shared_ptr<SeenMessageBox> ClickExpectingBox(int id) {
    auto seen = AnswerNextMessageBox();
    Click(id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen->seen; }, 5000));
    return seen;
  }
  // Clicks a command button and checks that it reports running out of memory.
  void ClickExpectingOutOfMemory(int id) {
    auto seen = ClickExpectingBox(id);
    EXPECT_EQ(seen->text, "Out of memory.");
    EXPECT_EQ(seen->icon, QMessageBox::Warning);
    EXPECT_EQ(seen->caption, ExeName());
  }
  static QString ExeName() { return QFileInfo(QCoreApplication::applicationFilePath()).fileName(); }

  CWinApp app;
  CVellumDlg dlg;
};

// The address space in use now, from the kernel's own account.
rlim_t AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  std::string key;
  rlim_t kib = 0;
  while (status >> key) {
    if (key == "VmSize:") {
      status >> kib;
      break;
    }
  }
  return kib * 1024;
}

std::string RandomBase64(std::size_t chars) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(11);
  std::string s(chars, 'A');
  for (char& c : s) c = kAlphabet[rng() % 64];
  return s;
}

constexpr std::size_t kBig = 40u << 20;  // code units: 80 MiB in a box

// Runs in a child process under an address-space limit: 256 MiB more than the dialog already
// uses with both big texts in place, less than either command needs for them.
TEST_F(FailuresTest, DISABLED_OutOfMemoryChild) {
  RunModal(dlg, [&] {
    dlg.SetDlgItemTextW(IDC_TEXT, u"xy");
    dlg.SetDlgItemTextA(IDC_BASE64, RandomBase64(kBig).c_str());
    const rlimit limit{AddressSpaceInUse() + (256u << 20), RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);

    // From Base64: the dump of 30 MiB of bytes does not fit.
    ClickExpectingOutOfMemory(IDC_FROM_BASE64);
    EXPECT_EQ(Length(IDC_TEXT), 0u);  // emptied before the failure
    EXPECT_EQ(Length(IDC_BASE64), kBig);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_UNICODE), BST_CHECKED);
    EXPECT_EQ(Narrow(IDC_TEXT_LENGTH), "0");

    // To Base64: the text fits, its Base64 does not (the command reads the text where the box
    // keeps it, and the Base64 box, kept as bytes, gives back its room when it is emptied).
    constexpr std::size_t kBigText = 96u << 20;
    dlg.SetDlgItemTextW(IDC_TEXT, std::u16string(kBigText, u'a'));
    ClickExpectingOutOfMemory(IDC_TO_BASE64);
    EXPECT_EQ(Length(IDC_BASE64), 0u);  // emptied before the failure
    EXPECT_EQ(Narrow(IDC_BASE64_LENGTH), "0");
    EXPECT_EQ(Length(IDC_TEXT), kBigText);

    // Conversions that fit work at once.
    dlg.SetDlgItemTextW(IDC_TEXT, u"abc");
    Click(IDC_TO_BASE64);
    EXPECT_EQ(Narrow(IDC_BASE64), "YQBiAGMA");
    EXPECT_EQ(Narrow(IDC_BASE64_LENGTH), "8");
    Click(IDC_FROM_BASE64);
    EXPECT_EQ(Narrow(IDC_TEXT), "abc");
  });
}

// Runs one of the out-of-memory children in a process of its own (one malloc arena, so that
// memory given back shows) and requires that it passed.
void RunOutOfMemoryChild(const char* test) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("MALLOC_ARENA_MAX", "1");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=FailuresTest.") + QLatin1String(test),
               "--gtest_also_run_disabled_tests"});
  ASSERT_TRUE(child.waitForFinished(120000));
  const QString output = QString::fromLocal8Bit(child.readAll());
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(OutOfMemory, ReportedAndTheDialogGoesOnWorking) {
  RunOutOfMemoryChild("DISABLED_OutOfMemoryChild");
}

// Under Unicode, 268,435,456 code units are 2^29 bytes: too long to encode. One unit less is the
// longest text that encodes.
TEST_F(FailuresTest, TextTooLongToEncodeIsReportedWithTheSystemText) {
  RunModal(dlg, [&] {
    dlg.SetDlgItemTextW(IDC_TEXT, std::u16string(268435455u, u'a'));
    Click(IDC_TO_BASE64);
    EXPECT_EQ(Narrow(IDC_BASE64_LENGTH), "715827880");
    ASSERT_EQ(Length(IDC_BASE64), 715827880u);
    {
      CString base64;
      dlg.GetDlgItemText(IDC_BASE64, base64);
      // 536,870,910 bytes of "a\0", six at a time: "YQBhAGEA" over and over, no padding.
      EXPECT_EQ(base64.View().substr(0, 16), u"YQBhAGEAYQBhAGEA");
      EXPECT_EQ(base64.View().substr(715827880u - 16), u"YQBhAGEAYQBhAGEA");
    }

    dlg.SetDlgItemTextW(IDC_TEXT, u"abc");
    Click(IDC_TO_BASE64);
    ASSERT_EQ(Narrow(IDC_BASE64_LENGTH), "8");

    dlg.SetDlgItemTextW(IDC_TEXT, std::u16string(268435456u, u'a'));
    auto seen = ClickExpectingBox(IDC_TO_BASE64);
    EXPECT_EQ(seen->text, "Unspecified error");
    EXPECT_EQ(seen->icon, QMessageBox::Critical);
    EXPECT_EQ(seen->caption, ExeName());
    EXPECT_EQ(Length(IDC_BASE64), 0u);
    EXPECT_EQ(Narrow(IDC_BASE64_LENGTH), "8");
    EXPECT_EQ(Length(IDC_TEXT), 268435456u);

    dlg.SetDlgItemTextW(IDC_TEXT, u"abc");
    Click(IDC_ANSI_MBCS);
    Click(IDC_TO_BASE64);
    EXPECT_EQ(Narrow(IDC_BASE64), "YWJj");
    EXPECT_EQ(Narrow(IDC_BASE64_LENGTH), "4");
  });
}

// 520,602,083 bytes make a dump of exactly 2^31 - 1 code units, the most a box can hold; one
// byte more makes it a unit too long. Both Base64 texts are 694,136,112 characters: all 'A's,
// the shorter one ending in "AAA=".
TEST_F(FailuresTest, DumpOfTheLongestTextABoxHoldsAndOneUnitPastIt) {
  constexpr std::size_t kMaxUnits = 2147483647u;
  constexpr std::size_t kBase64Chars = 694136112u;
  RunModal(dlg, [&] {
    std::string base64(kBase64Chars, 'A');
    base64.replace(kBase64Chars - 1, 1, "=");
    dlg.SetDlgItemTextA(IDC_BASE64, base64.c_str());
    std::string().swap(base64);

    Click(IDC_FROM_BASE64);
    ASSERT_EQ(Length(IDC_TEXT), kMaxUnits);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_UNICODE), BST_UNCHECKED);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_ANSI_MBCS), BST_UNCHECKED);

    // Twice the length passes the signed range; the counter shows it as it is.
    Click(IDC_UNICODE);
    EXPECT_EQ(Narrow(IDC_TEXT_LENGTH), "4294967294");
    Click(IDC_ANSI_MBCS);
    EXPECT_EQ(Narrow(IDC_TEXT_LENGTH), "2147483647");

    // A full box takes no more typing, and its counter stays true.
    Click(IDC_TEXT);
    Type("x");
    EXPECT_EQ(Length(IDC_TEXT), kMaxUnits);
    EXPECT_EQ(Narrow(IDC_TEXT_LENGTH), "2147483647");

    // The user turns the last '=' into 'A': one byte more to show.
    Click(IDC_BASE64);
    Key(Qt::Key_End, Qt::ControlModifier);
    Key(Qt::Key_Backspace);
    Type("A");
    ASSERT_EQ(Length(IDC_BASE64), kBase64Chars);
    ClickExpectingOutOfMemory(IDC_FROM_BASE64);
    EXPECT_EQ(Length(IDC_TEXT), 0u);  // emptied before the failure
    EXPECT_EQ(Length(IDC_BASE64), kBase64Chars);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_ANSI_MBCS), BST_CHECKED);
    EXPECT_EQ(Narrow(IDC_TEXT_LENGTH), "2147483647");

    dlg.SetDlgItemTextA(IDC_BASE64, "YWJj");
    Click(IDC_FROM_BASE64);
    EXPECT_EQ(Narrow(IDC_TEXT), "abc");
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_ANSI_MBCS), BST_CHECKED);
  });
}

// In UTF-8, 715,827,883 euro signs are 2^31 + 1 bytes: more than the narrow text From Base64
// reads can hold. The command reports it instead of going on with nothing.
TEST_F(FailuresTest, Base64BoxTooLongForTheCodeSetIsReported) {
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  constexpr std::size_t kUnits = 715827883u;
  RunModal(dlg, [&] {
    dlg.SetDlgItemTextW(IDC_TEXT, u"before");
    dlg.SetDlgItemTextW(IDC_BASE64, std::u16string(kUnits, u'\u20AC'));
    ClickExpectingOutOfMemory(IDC_FROM_BASE64);
    EXPECT_EQ(Length(IDC_TEXT), 0u);  // emptied before the failure
    EXPECT_EQ(Length(IDC_BASE64), kUnits);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_UNICODE), BST_CHECKED);

    dlg.SetDlgItemTextA(IDC_BASE64, "YWJj");
    Click(IDC_FROM_BASE64);
    EXPECT_EQ(Narrow(IDC_TEXT), "abc");
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_ANSI_MBCS), BST_CHECKED);
  });
  std::setlocale(LC_ALL, previous.c_str());
}

// In a child process: a paste whose text fits once but not twice, under an address-space limit.
TEST_F(FailuresTest, DISABLED_PasteOutOfMemoryChild) {
  RunModal(dlg, [&] {
    dlg.SetDlgItemTextW(IDC_TEXT, u"kept");
    QGuiApplication::clipboard()->setText(QString(qsizetype{100} << 20, u'x'));
    const rlimit limit{AddressSpaceInUse() + (256u << 20), RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    W(IDC_TEXT)->setFocus();
    auto seen = AnswerNextMessageBox();
    QTest::keyClick(W(IDC_TEXT), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(W(IDC_TEXT), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen->seen; }, 5000));
    EXPECT_EQ(seen->text, "Out of memory.");
    EXPECT_EQ(seen->icon, QMessageBox::Warning);
    EXPECT_EQ(Length(IDC_TEXT), 4u);
    // A paste that fits works at once.
    QGuiApplication::clipboard()->setText(QStringLiteral("!"));
    QTest::keyClick(W(IDC_TEXT), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Narrow(IDC_TEXT), "kept!");
  });
}

TEST(OutOfMemory, PasteReportedAndTheBoxGoesOnWorking) {
  RunOutOfMemoryChild("DISABLED_PasteOutOfMemoryChild");
}

}  // namespace

}  // namespace vellum::test

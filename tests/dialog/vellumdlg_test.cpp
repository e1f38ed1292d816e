// The main dialog through real key and mouse events on its widgets.
#include "dialog/vellumdlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QFontInfo>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QPainter>
#include <cstring>
#include <vector>

#include "platform/ui/testhooks.h"
#include "res/resource.h"
#include "tests/support/uiapp.h"

namespace vellum::test {

namespace {

// Lifts the dialog's two fonts and its icon into reach of the tests, which compare their handles
// with what the controls and the messages report.
class TestDlg : public CVellumDlg {
 public:
  using CVellumDlg::m_dumpFont;
  using CVellumDlg::m_hIcon;
  using CVellumDlg::m_textFont;
};

// One message as the observer saw it. The sender and lParam are dropped, because wParam alone
// tells which control notified and why.
struct Sent {
  UINT msg;
  WPARAM wParam;
};

// Opens the real dialog and records the messages dispatched while a test runs. The app is declared
// before the dialog, so it is constructed first and destroyed last.
class VellumDlgTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Installed before any dialog opens, so messages from the opening are recorded too. A test
    // that counts from a later moment clears the list first.
    AfxTestSetDispatchObserver([this](CWnd*, UINT msg, WPARAM wParam, LPARAM) {
      sent.push_back({msg, wParam});
    });
  }
  // The observer holds a pointer to this fixture, so it has to go before the fixture does.
  void TearDown() override { AfxTestSetDispatchObserver(nullptr); }

  QWidget* W(int id) { return ItemWidget(dlg, id); }
  QAbstractButton* B(int id) { return static_cast<QAbstractButton*>(W(id)); }
  QString Text(int id) {
    CString s;
    dlg.GetDlgItemText(id, s);
    return QString::fromUtf16(s.GetString(), s.GetLength());
  }
  // Returns the control that has the keyboard focus, or 0 when it is on none of those listed.
  int FocusedId() {
    for (int id : {IDC_TEXT, IDC_BASE64, IDC_TO_BASE64, IDC_FROM_BASE64, IDC_UNICODE, IDC_ANSI_MBCS,
                   IDC_BINARY_DISPLAY, IDCANCEL})
      if (W(id)->hasFocus()) return id;
    return 0;
  }
  void Click(int id) { ClickItem(dlg, id); }
  // Counts recorded messages by the two halves of wParam. For WM_COMMAND these are the control's
  // id and the notification code; for WM_SYSCOMMAND callers pass the command, such as SC_CLOSE, as
  // the id and 0 as the code.
  int Count(UINT msg, int id, UINT code) {
    int n = 0;
    for (const Sent& s : sent)
      if (s.msg == msg && LOWORD(s.wParam) == id && HIWORD(s.wParam) == code) ++n;
    return n;
  }

  CWinApp app;
  TestDlg dlg;
  std::vector<Sent> sent;
};

TEST_F(VellumDlgTest, StartState) {
  RunModal(dlg, [&] {
    EXPECT_EQ(FocusedId(), IDC_TEXT);
    EXPECT_EQ(Text(IDC_TEXT), "");
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_UNICODE), BST_CHECKED);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_ANSI_MBCS), BST_UNCHECKED);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_BINARY_DISPLAY), BST_UNCHECKED);
    EXPECT_EQ(Text(IDC_TEXT_LENGTH), "0");
    EXPECT_EQ(Text(IDC_BASE64_LENGTH), "0");
    // Compares the font handles, while the next line compares the fonts the widgets really use;
    // either could differ without the other.
    EXPECT_EQ(dlg.GetDlgItem(IDC_TEXT)->SendMessage(WM_GETFONT), dlg.SendMessage(WM_GETFONT));
    EXPECT_EQ(W(IDC_TEXT)->font(), AfxGetWidget(&dlg)->font());
    EXPECT_EQ(AfxGetWidget(&dlg)->windowTitle(), "Base 64 Conversion");
    EXPECT_EQ(dlg.GetSelectedTextForm(), TextForm::Unicode);
  });
}

// What the user types, and the Text counter under each radio button.
struct CounterCase {
  const char* name;
  std::function<void(VellumDlgTest&)> input;
  // Two bytes for each UTF-16 unit: Ctrl+Enter adds CR and LF, so "a", CR, LF, "b" is 4 units and
  // shows 8. A character beyond U+FFFF is a surrogate pair, 2 units, and shows 4.
  const char* unicode;
  // One byte for each UTF-16 unit, whatever the code set would need: three Japanese characters
  // show 3, though they take nine bytes in UTF-8.
  const char* ansi;
};

// The parameter is an index into CounterCases(), not the case itself.
class VellumDlgCounterTest : public VellumDlgTest, public ::testing::WithParamInterface<int> {};

// The table is built on the first call, so it is ready whether the registration of the tests or a
// test body asks for it first.
const std::vector<CounterCase>& CounterCases() {
  static const std::vector<CounterCase> cases = {
      {"abc", [](VellumDlgTest&) { Type("abc"); }, "6", "3"},
      {"a_CtrlEnter_b",
       [](VellumDlgTest&) {
         Type("a");
         Key(Qt::Key_Return, Qt::ControlModifier);
         Type("b");
       },
       "8", "4"},
      {"non_bmp", [](VellumDlgTest&) { Commit(QString::fromUtf8("\xF0\x9F\x98\x80")); }, "4", "2"},
      {"three_double_byte",
       [](VellumDlgTest&) { Commit(QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E")); },
       "6", "3"},
  };
  return cases;
}

// Goes from Unicode to ANSI/MBCS and back without touching the text, so each change of the number
// comes from the radio button alone. The Base64 counter stays at 0 because nothing was converted.
TEST_P(VellumDlgCounterTest, FollowsTextAndForm) {
  const CounterCase& c = CounterCases()[static_cast<std::size_t>(GetParam())];
  RunModal(dlg, [&] {
    c.input(*this);
    EXPECT_EQ(Text(IDC_TEXT_LENGTH), c.unicode) << c.name;
    Click(IDC_ANSI_MBCS);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_ANSI_MBCS), BST_CHECKED);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_UNICODE), BST_UNCHECKED);
    EXPECT_EQ(Text(IDC_TEXT_LENGTH), c.ansi) << c.name;
    Click(IDC_UNICODE);
    EXPECT_EQ(Text(IDC_TEXT_LENGTH), c.unicode) << c.name;
    EXPECT_EQ(Text(IDC_BASE64_LENGTH), "0");
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, VellumDlgCounterTest,
                         ::testing::Range(0, static_cast<int>(CounterCases().size())),
                         [](const auto& info) {
                           // The name becomes part of the test's name, so it must be unique and
                           // made of letters, digits and underscores.
                           return std::string(CounterCases()[info.param].name);
                         });

TEST_F(VellumDlgTest, ClickOnCheckedRadioRewritesTheNumber) {
  RunModal(dlg, [&] {
    Type("abc");
    // A number that was merely left alone would also read 6, so a wrong text is planted first: the
    // click has to write the counter again although the checked button does not change.
    dlg.SetDlgItemText(IDC_TEXT_LENGTH, u"stale");
    Click(IDC_UNICODE);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_UNICODE), BST_CHECKED);
    EXPECT_EQ(Text(IDC_TEXT_LENGTH), "6");
    EXPECT_EQ(Count(WM_COMMAND, IDC_UNICODE, BN_CLICKED), 1);
  });
}

// The product needs 64 bits. 0x3FFFFFFF is the longest text whose doubled length still fits a
// signed 32-bit integer; one unit more gives 0x80000000, which would turn negative there.
TEST(TextCounter, BytesPerFormWithoutOverflow) {
  const struct {
    std::int32_t length;
    TextForm form;
    std::int64_t value;
  } cases[] = {{0, TextForm::Unicode, 0},
               {3, TextForm::Unicode, 6},
               {3, TextForm::AnsiMbcs, 3},
               {0x3FFFFFFF, TextForm::Unicode, 0x7FFFFFFE},
               {0x40000000, TextForm::Unicode, 0x80000000LL},
               {0x7FFFFFFF, TextForm::Unicode, 0xFFFFFFFELL},
               {0x7FFFFFFF, TextForm::AnsiMbcs, 0x7FFFFFFF}};
  for (const auto& c : cases)
    EXPECT_EQ(CVellumDlg::TextCounterValue(c.length, c.form), c.value) << c.length;
}

// The same 32 bits read in two ways: 4294967294 is 0xFFFFFFFE, which is -2 when signed. It is also
// twice 0x7FFFFFFF, the greatest value in the Unicode cases above, so a counter that large has to
// be set as unsigned.
TEST_F(VellumDlgTest, CountersShowSignedAndUnsignedValuesAsDecimalDigits) {
  RunModal(dlg, [&] {
    const struct {
      UINT value;
      BOOL bSigned;
      const char* text;
    } cases[] = {{0, TRUE, "0"},
                 {2147483647u, TRUE, "2147483647"},
                 {4294967294u, TRUE, "-2"},
                 {4294967294u, FALSE, "4294967294"}};
    for (const auto& c : cases) {
      dlg.SetDlgItemInt(IDC_TEXT_LENGTH, c.value, c.bSigned);
      EXPECT_EQ(Text(IDC_TEXT_LENGTH), c.text);
    }
  });
}

TEST_F(VellumDlgTest, ProgramSetTextAndStatesRaiseNoNotification) {
  RunModal(dlg, [&] {
    // Drops what the opening of the dialog sent, so that the counts below belong to the three
    // calls that follow.
    sent.clear();
    dlg.SetDlgItemText(IDC_TEXT, u"hello");
    dlg.CheckRadioButton(IDC_UNICODE, IDC_ANSI_MBCS, IDC_ANSI_MBCS);
    dlg.CheckDlgButton(IDC_BINARY_DISPLAY, BST_CHECKED);
    EXPECT_EQ(Count(WM_COMMAND, IDC_TEXT, EN_CHANGE), 0);
    EXPECT_EQ(Count(WM_COMMAND, IDC_ANSI_MBCS, BN_CLICKED), 0);
    EXPECT_EQ(Count(WM_COMMAND, IDC_BINARY_DISPLAY, BN_CLICKED), 0);
    // Without EN_CHANGE the counter is not refreshed: it still says 0 while the box holds five
    // characters. Code that sets the text itself has to update the number as well.
    EXPECT_EQ(Text(IDC_TEXT_LENGTH), "0");
    EXPECT_EQ(dlg.GetDlgItem(IDC_TEXT)->GetWindowTextLength(), 5);
    EXPECT_EQ(dlg.GetSelectedTextForm(), TextForm::AnsiMbcs);
  });
}

// The Base64 counter does not follow typing, unlike the Text counter: four characters are in the
// box and it still shows 0.
TEST_F(VellumDlgTest, TypingInTheBase64BoxChangesNeitherCounter) {
  RunModal(dlg, [&] {
    Key(Qt::Key_B, Qt::AltModifier);
    ASSERT_EQ(FocusedId(), IDC_BASE64);
    Type("QUJD");
    EXPECT_EQ(dlg.GetDlgItem(IDC_BASE64)->GetWindowTextLength(), 4);
    EXPECT_EQ(Text(IDC_TEXT_LENGTH), "0");
    EXPECT_EQ(Text(IDC_BASE64_LENGTH), "0");
  });
}

TEST_F(VellumDlgTest, AfterADumpAnEditBringsBackTheTextFontAndCountsPerForm) {
  RunModal(dlg, [&] {
    // As a dump leaves it: neither radio button checked, the dump font on the Text box.
    dlg.CheckRadioButton(IDC_UNICODE, IDC_ANSI_MBCS, 0);
    dlg.GetDlgItem(IDC_TEXT)->SendMessage(
        WM_SETFONT, reinterpret_cast<WPARAM>(dlg.m_dumpFont.GetSafeHfont()), TRUE);
    const QFontMetrics dump(W(IDC_TEXT)->font());
    // A narrow and a wide letter advance equally only in a fixed-pitch font, which proves that the
    // dump font is really in use before the edit takes it away.
    EXPECT_EQ(dump.horizontalAdvance('i'), dump.horizontalAdvance('M'));
    Type("xy");
    EXPECT_EQ(dlg.GetDlgItem(IDC_TEXT)->SendMessage(WM_GETFONT),
              reinterpret_cast<LRESULT>(dlg.m_textFont.GetSafeHfont()));
    EXPECT_EQ(W(IDC_TEXT)->font(), AfxGetWidget(&dlg)->font());
    // With neither radio button checked the counter takes one byte for each unit, so "xy" gives 2.
    // Checking Unicode then doubles it to 4.
    EXPECT_EQ(Text(IDC_TEXT_LENGTH), "2");
    Click(IDC_UNICODE);
    EXPECT_EQ(Text(IDC_TEXT_LENGTH), "4");
  });
}

TEST_F(VellumDlgTest, FontsAreTheDialogFontAndItsFixedPitchVariant) {
  RunModal(dlg, [&] {
    LOGFONTW dialogLf{}, textLf{}, dumpLf{};
    ASSERT_EQ(::GetObjectW(reinterpret_cast<HFONT>(dlg.SendMessage(WM_GETFONT)), sizeof(LOGFONTW),
                           &dialogLf),
              92);
    // 92 is the size of LOGFONTW: five 4-byte numbers, eight single bytes and 32 UTF-16 units for
    // the face name, 20 + 8 + 64.
    ASSERT_EQ(dlg.m_textFont.GetLogFont(&textLf), 92);
    ASSERT_EQ(dlg.m_dumpFont.GetLogFont(&dumpLf), 92);
    // The structure has no padding, so a bytewise comparison is sound. It also covers the part of
    // the face name after its terminator, which must match too.
    EXPECT_EQ(std::memcmp(&dialogLf, &textLf, sizeof(LOGFONTW)), 0);
    EXPECT_EQ(dumpLf.lfPitchAndFamily, FIXED_PITCH);
    // No face is named, so the choice of the font rests on the fixed pitch, while size, weight,
    // slant and character set come from the dialog's font.
    EXPECT_EQ(dumpLf.lfFaceName[0], 0);
    EXPECT_EQ(dumpLf.lfHeight, dialogLf.lfHeight);
    EXPECT_EQ(dumpLf.lfWeight, dialogLf.lfWeight);
    EXPECT_EQ(dumpLf.lfItalic, dialogLf.lfItalic);
    EXPECT_EQ(dumpLf.lfCharSet, dialogLf.lfCharSet);
  });
}

// Keys that end the dialog, and where the focus is when they are pressed.
struct EndCase {
  const char* name;
  int focus;  // 0: leave the focus where it starts (the Text box)
  Qt::Key key;
  // What the modal loop returns, which tells an accepted dialog from a cancelled one.
  INT_PTR result;
};

// Shows the case's name in test output; without it GoogleTest would print the bytes of the
// structure.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class VellumDlgEndTest : public VellumDlgTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(VellumDlgEndTest, EndsTheDialog) {
  const EndCase& c = GetParam();
  const INT_PTR r = RunModal(dlg, [&] {
    if (c.focus != 0) W(c.focus)->setFocus(Qt::OtherFocusReason);
    Key(c.key);
  });
  EXPECT_EQ(r, c.result);
}

// Enter gives IDOK from an edit box, a radio button or the check box, but a focused push button
// takes it for itself, so on Close it cancels. The two conversion buttons do not end the dialog
// and have their own test below.
INSTANTIATE_TEST_SUITE_P(
    Keys, VellumDlgEndTest,
    ::testing::Values(EndCase{"EnterInTextBox", 0, Qt::Key_Return, IDOK},
                      EndCase{"KeypadEnterInTextBox", 0, Qt::Key_Enter, IDOK},
                      EndCase{"EnterInBase64Box", IDC_BASE64, Qt::Key_Return, IDOK},
                      EndCase{"EnterOnRadio", IDC_ANSI_MBCS, Qt::Key_Return, IDOK},
                      EndCase{"EnterOnCheckBox", IDC_BINARY_DISPLAY, Qt::Key_Return, IDOK},
                      EndCase{"EscapeInTextBox", 0, Qt::Key_Escape, IDCANCEL},
                      EndCase{"EscapeOnButton", IDC_TO_BASE64, Qt::Key_Escape, IDCANCEL},
                      EndCase{"EnterOnClose", IDCANCEL, Qt::Key_Return, IDCANCEL},
                      EndCase{"SpaceOnClose", IDCANCEL, Qt::Key_Space, IDCANCEL}),
    [](const auto& info) { return std::string(info.param.name); });

// The focused button receives Enter in place of the default IDOK. The dialog stays open, which
// lets one run try both buttons.
TEST_F(VellumDlgTest, EnterOnAFocusedCommandButtonPressesIt) {
  RunModal(dlg, [&] {
    for (int id : {IDC_TO_BASE64, IDC_FROM_BASE64}) {
      W(id)->setFocus(Qt::OtherFocusReason);
      Key(Qt::Key_Return);
      EXPECT_EQ(Count(WM_COMMAND, id, BN_CLICKED), 1);
      EXPECT_TRUE(AfxGetWidget(&dlg)->isVisible());
    }
    EXPECT_EQ(Count(WM_COMMAND, IDOK, BN_CLICKED), 0);
  });
}

TEST_F(VellumDlgTest, CloseButtonCloseBoxAndAltF4Cancel) {
  EXPECT_EQ(RunModal(dlg, [&] { Click(IDCANCEL); }), IDCANCEL);
  // The same dialog is opened three times. The counts after this line add up over the last two
  // runs, first 1 for the close box and then 2 with Alt+F4.
  sent.clear();
  EXPECT_EQ(RunModal(dlg, [&] { AfxGetWidget(&dlg)->close(); }), IDCANCEL);
  EXPECT_EQ(Count(WM_SYSCOMMAND, SC_CLOSE, 0), 1);
  EXPECT_EQ(RunModal(dlg, [&] { Key(Qt::Key_F4, Qt::AltModifier); }), IDCANCEL);
  EXPECT_EQ(Count(WM_SYSCOMMAND, SC_CLOSE, 0), 2);
}

TEST_F(VellumDlgTest, EnterInTheTextBoxDoesNotInsertALineBreak) {
  CString text;
  RunModal(dlg, [&] {
    Type("ab");
    Key(Qt::Key_Return);
    EXPECT_FALSE(AfxGetWidget(&dlg)->isVisible());
    // Read here, after Enter has hidden the dialog but while the box can still be asked for its
    // text.
    dlg.GetDlgItemText(IDC_TEXT, text);
  });
  EXPECT_EQ(text, u"ab");
}

TEST_F(VellumDlgTest, TabVisitsTheStopsInTemplateOrderBothWays) {
  // The order starts after the Text box, where the focus begins, and ends by wrapping round to it.
  // The radio group is a single stop, so ANSI/MBCS is absent while Unicode is checked.
  const std::vector<int> forward = {IDC_UNICODE,        IDC_TO_BASE64, IDC_BASE64, IDC_FROM_BASE64,
                                    IDC_BINARY_DISPLAY, IDCANCEL,      IDC_TEXT};
  RunModal(dlg, [&] {
    for (int id : forward) {
      Key(Qt::Key_Tab);
      EXPECT_EQ(FocusedId(), id);
    }
    // The forward pass ended on the Text box, the last entry, so the way back starts one before it
    // and finishes on Unicode.
    for (auto it = forward.rbegin() + 1; it != forward.rend(); ++it) {
      Key(Qt::Key_Tab, Qt::ShiftModifier);
      EXPECT_EQ(FocusedId(), *it);
    }
    // Shift+Tab can also arrive as a Backtab key, so this form is tried as well; from Unicode it
    // steps back to the Text box.
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(FocusedId(), IDC_TEXT);
  });
}

TEST_F(VellumDlgTest, TabIntoTheRadioGroupLandsOnTheCheckedButton) {
  RunModal(dlg, [&] {
    Click(IDC_ANSI_MBCS);
    W(IDC_TEXT)->setFocus(Qt::OtherFocusReason);
    Key(Qt::Key_Tab);
    EXPECT_EQ(FocusedId(), IDC_ANSI_MBCS);
    Key(Qt::Key_Tab);
    EXPECT_EQ(FocusedId(), IDC_TO_BASE64);
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(FocusedId(), IDC_ANSI_MBCS);
    // Neither checked: the group's first button is the stop.
    dlg.CheckRadioButton(IDC_UNICODE, IDC_ANSI_MBCS, 0);
    // The focus is still inside the group, so it first steps out to the Text box; the next Tab
    // then enters the group afresh and has to choose a button.
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    Key(Qt::Key_Tab);
    EXPECT_EQ(FocusedId(), IDC_UNICODE);
  });
}

// What a mnemonic does depends on its target: those of the labels move the focus to the box, those
// of the radio buttons move the focus and click, and those of the push buttons and the check box
// click. The counters going from 3 to 6 show that the radio clicks were handled, not just drawn.
TEST_F(VellumDlgTest, MnemonicsActOnTheirControls) {
  RunModal(dlg, [&] {
    Type("abc");
    Key(Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(FocusedId(), IDC_BASE64);
    Key(Qt::Key_X, Qt::AltModifier);
    EXPECT_EQ(FocusedId(), IDC_TEXT);

    Key(Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(FocusedId(), IDC_ANSI_MBCS);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_ANSI_MBCS), BST_CHECKED);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_UNICODE), BST_UNCHECKED);
    EXPECT_EQ(Text(IDC_TEXT_LENGTH), "3");
    Key(Qt::Key_U, Qt::AltModifier);
    EXPECT_EQ(FocusedId(), IDC_UNICODE);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_UNICODE), BST_CHECKED);
    EXPECT_EQ(Text(IDC_TEXT_LENGTH), "6");

    Key(Qt::Key_T, Qt::AltModifier);
    EXPECT_EQ(Count(WM_COMMAND, IDC_TO_BASE64, BN_CLICKED), 1);
    Key(Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(Count(WM_COMMAND, IDC_FROM_BASE64, BN_CLICKED), 1);

    Key(Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_BINARY_DISPLAY), BST_CHECKED);
    Key(Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_BINARY_DISPLAY), BST_UNCHECKED);
    EXPECT_TRUE(AfxGetWidget(&dlg)->isVisible());
  });
}

TEST_F(VellumDlgTest, PlainLettersAreMnemonicsOnlyAwayFromTheBoxes) {
  RunModal(dlg, [&] {
    Type("a");
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_UNICODE), BST_CHECKED);
    EXPECT_EQ(dlg.GetDlgItem(IDC_TEXT)->GetWindowTextLength(), 1);
    W(IDC_TO_BASE64)->setFocus(Qt::OtherFocusReason);
    Type("a");
    EXPECT_EQ(FocusedId(), IDC_ANSI_MBCS);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_ANSI_MBCS), BST_CHECKED);
    // The number 1 is the single "a" counted as ANSI/MBCS. The next line makes sure that the
    // second "a" did not also land in the box.
    EXPECT_EQ(Text(IDC_TEXT_LENGTH), "1");
    EXPECT_EQ(dlg.GetDlgItem(IDC_TEXT)->GetWindowTextLength(), 1);
  });
}

TEST_F(VellumDlgTest, ArrowsInTheRadioGroupClickTheButtonTheyReach) {
  RunModal(dlg, [&] {
    Type("ab");
    Key(Qt::Key_Tab);
    ASSERT_EQ(FocusedId(), IDC_UNICODE);
    // Each step starts from where the last one ended. With two buttons every arrow reaches the
    // other one, wrapping at the ends, and "ab" counts 4 bytes as Unicode and 2 as ANSI/MBCS.
    const struct {
      Qt::Key key;
      int checked;
      const char* counter;
    } steps[] = {{Qt::Key_Down, IDC_ANSI_MBCS, "2"},
                 {Qt::Key_Down, IDC_UNICODE, "4"},
                 {Qt::Key_Up, IDC_ANSI_MBCS, "2"},
                 {Qt::Key_Right, IDC_UNICODE, "4"},
                 {Qt::Key_Left, IDC_ANSI_MBCS, "2"}};
    for (const auto& s : steps) {
      Key(s.key);
      EXPECT_EQ(FocusedId(), s.checked);
      EXPECT_EQ(dlg.GetCheckedRadioButton(IDC_UNICODE, IDC_ANSI_MBCS), s.checked);
      EXPECT_EQ(Text(IDC_TEXT_LENGTH), s.counter);
    }
  });
}

TEST_F(VellumDlgTest, SpaceTogglesTheCheckBox) {
  RunModal(dlg, [&] {
    W(IDC_BINARY_DISPLAY)->setFocus(Qt::OtherFocusReason);
    Key(Qt::Key_Space);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_BINARY_DISPLAY), BST_CHECKED);
    Key(Qt::Key_Space);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_BINARY_DISPLAY), BST_UNCHECKED);
    EXPECT_EQ(Count(WM_COMMAND, IDC_BINARY_DISPLAY, BN_CLICKED), 2);
  });
}

// The first and last columns of `band` holding a pixel unlike the band's top-left one, or -1s.
std::pair<int, int> InkColumns(const QImage& image, const QRect& band) {
  // The top-left pixel stands for the background, so the band must not have ink there. The columns
  // returned are those of the image, not counted from the band's left edge.
  const QRgb ground = image.pixel(band.topLeft());
  int first = -1, last = -1;
  for (int x = band.left(); x <= band.right(); ++x)
    for (int y = band.top(); y <= band.bottom(); ++y)
      if (image.pixel(x, y) != ground) {
        // Columns are scanned from left to right: the first with ink is kept, while the last is
        // overwritten by each later one. One differing pixel settles a column, so the rest of it
        // is skipped.
        if (first < 0) first = x;
        last = x;
        break;
      }
  return {first, last};
}

TEST_F(VellumDlgTest, CountersShowEveryDigitInTheSpaceBesideTheirBox) {
  RunModal(dlg, [&] {
    for (const auto& [counter, box] :
         {std::pair(IDC_TEXT_LENGTH, IDC_TEXT), std::pair(IDC_BASE64_LENGTH, IDC_BASE64)}) {
      const QRect home = W(counter)->geometry();
      // The room: from two dialog units right of the box's right edge (a gap, so that no digit
      // touches the box's frame) to the counter's own right edge.
      const int gap = MulDiv(2, AfxLayer::DlgState(&dlg).baseX, 4);
      // A horizontal dialog unit is a quarter of the base width: with a base of 8 pixels the gap
      // is 2 * 8 / 4 = 4.
      ASSERT_GE(gap, 2);
      // QRect::right() is the last column inside the rectangle, so one is added to reach the first
      // column past the box.
      const QRect room(QPoint(W(box)->geometry().right() + 1 + gap, home.top()),
                       home.bottomRight());
      // From a single digit up to the largest byte count of a text in Unicode, ten digits that may
      // not fit at their natural width.
      for (const UINT value : {7u, 999998u, 12345678u, 104857600u, 4294967294u}) {
        const QString digits = QString::number(value);
        dlg.SetDlgItemInt(counter, value, FALSE);
        QApplication::processEvents();
        // A counter may grow towards its box, but its right edge and its top must stay where the
        // template put them.
        EXPECT_EQ(W(counter)->geometry().right(), home.right()) << value;
        EXPECT_GE(W(counter)->x(), room.left()) << value;
        EXPECT_EQ(W(counter)->y(), home.y()) << value;

        // What should show: the whole number, right-aligned in the room, narrowed only as far
        // as it must be to fit there.
        const QFont font = W(counter)->font();
        const int need = QFontMetrics(font).horizontalAdvance(digits);
        // With a room of 60 pixels and digits 75 wide the factor is 0.8; digits that fit keep 1.0
        // and are not stretched.
        const double narrow = std::min(1.0, double(room.width()) / need);
        const QImage shot = AfxGetWidget(&dlg)->grab().toImage();
        QImage expected(room.size(), shot.format());
        expected.fill(shot.pixel(room.topLeft()));
        {
          // The painter lives in a block of its own so that it has finished with the image before
          // the pixels are read.
          QPainter p(&expected);
          p.setFont(font);
          p.setPen(W(counter)->palette().color(QPalette::WindowText));
          p.scale(narrow, 1.0);
          // The rectangle is given in unscaled units: 60 / 0.8 = 75 wide, which the scaling brings
          // back to 60, so right alignment still meets the edge of the room.
          p.drawText(QRectF(0, 0, room.width() / narrow, room.height()),
                     Qt::AlignRight | Qt::AlignTop, digits);
        }
        const auto [shownLeft, shownRight] = InkColumns(shot, room);
        const auto [left, right] = InkColumns(expected, expected.rect());
        // Without ink in the reference both columns would be -1, and the comparison would prove
        // nothing.
        ASSERT_GE(left, 0);
        // One column of slack absorbs differences in rounding and smoothing between the two
        // drawings.
        EXPECT_NEAR(shownLeft - room.left(), left, 1) << value;
        EXPECT_NEAR(shownRight - room.left(), right, 1) << value;
      }
    }
  });
}

// Each box's frame is a whole line on all four sides, at every scale: some device row (column)
// near each edge is, all along the side, neither the dialog's background nor the box's.
TEST_F(VellumDlgTest, BoxFramesAreWholeLinesOnEverySide) {
  RunModal(dlg, [&] {
    const QPixmap grabbed = AfxGetWidget(&dlg)->grab();
    const QImage shot = grabbed.toImage();
    const qreal dpr = grabbed.devicePixelRatio();
    const QColor ground = AfxGetWidget(&dlg)->palette().color(QPalette::Window);
    for (const int id : {IDC_TEXT, IDC_BASE64}) {
      const QColor base = W(id)->palette().color(QPalette::Base);
      const QRectF r = QRectF(W(id)->geometry());
      // The box in device pixels. The far corner is scaled from left plus width and then reduced
      // by one, since QRect's corners are inclusive: left 10, width 100 at scale 1.5 covers
      // columns 15 to 164.
      const QRect d(QPoint(qRound(r.left() * dpr), qRound(r.top() * dpr)),
                    QPoint(qRound((r.left() + r.width()) * dpr) - 1,
                           qRound((r.top() + r.height()) * dpr) - 1));
      const auto line = [&](bool across, int at) {
        // Stays three pixels away from both corners, where the adjoining sides would otherwise be
        // sampled too.
        const int from = (across ? d.left() : d.top()) + 3;
        const int to = (across ? d.right() : d.bottom()) - 3;
        for (int i = from; i <= to; ++i) {
          const QColor c = across ? shot.pixelColor(i, at) : shot.pixelColor(at, i);
          if (c == ground || c == base) return false;
        }
        return true;
      };
      // At a fractional scale the edge may round either way, so the line may lie one pixel before
      // or after the computed place, but it has to be unbroken there.
      const auto near = [&](bool across, int edge) {
        for (int at = edge - 1; at <= edge + 1; ++at)
          if (line(across, at)) return true;
        return false;
      };
      EXPECT_TRUE(near(true, d.top())) << id << " top, scale " << dpr;
      EXPECT_TRUE(near(true, d.bottom())) << id << " bottom, scale " << dpr;
      EXPECT_TRUE(near(false, d.left())) << id << " left, scale " << dpr;
      EXPECT_TRUE(near(false, d.right())) << id << " right, scale " << dpr;
    }
  });
}

TEST_F(VellumDlgTest, ControlsArePlacedInDialogUnitsOfTheDialogFont) {
  RunModal(dlg, [&] {
    const QFontMetrics fm(AfxGetWidget(&dlg)->font());
    // The base width is the average over the 52 letters, rounded: a total of 364 gives 364 / 26 =
    // 14, then (14 + 1) / 2 = 7.
    const int baseX =
        (fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
    const int baseY = fm.height();
    // Horizontal units are quarters of the base width and vertical ones eighths of the height. At
    // a base width of 7, 457 units are 799.75 pixels, rounded to 800.
    const auto px = [](int v, int base, int div) {
      return static_cast<int>(std::lround(v * base / double(div)));
    };
    const AfxDialogTemplate* t = AfxFindDialogTemplate(IDD_CONVERSION_DIALOG);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->items.size(), 15u);
    EXPECT_EQ(AfxGetWidget(&dlg)->size(), QSize(px(457, baseX, 4), px(223, baseY, 8)));
    const QObjectList children = AfxGetWidget(&dlg)->children();
    int checked = 0;
    for (const AfxDialogItem& item : t->items) {
      // Static items share this id, so it cannot single out one widget to measure.
      if (item.id == IDC_STATIC) continue;
      const QRect expected(px(item.x, baseX, 4), px(item.y, baseY, 8), px(item.cx, baseX, 4),
                           px(item.cy, baseY, 8));
      EXPECT_EQ(W(item.id)->geometry(), expected) << item.id;
      ++checked;
    }
    // Guards the loop against skipping too much: of the 15 items, 10 must have been compared.
    EXPECT_EQ(checked, 10);
  });
}

TEST_F(VellumDlgTest, MinimisedPaintingCentresTheIconInTheClientArea) {
  struct Call {
    int x, y;
    HICON icon;
  };
  std::vector<Call> calls;
  AfxTestSetDrawIconObserver([&](HDC, int x, int y, HICON icon) { calls.push_back({x, y, icon}); });
  RunModal(dlg, [&] {
    // The expected place is (size - 32 + 1) / 2 for a 32-pixel icon, with division towards zero: a
    // width of 100 gives 69 / 2 = 34, a width of 0 gives -31 / 2 = -15. An icon larger than the
    // area therefore starts outside it.
    const struct {
      RECT client;
      int x, y;
    } cases[] = {{{0, 0, 0, 0}, -15, -15},
                 {{0, 0, 100, 50}, 34, 9},
                 {{0, 0, 31, 31}, 0, 0},
                 {{0, 0, 1, 2}, -15, -14}};
    for (const auto& c : cases) {
      calls.clear();
      AfxTestOverrideWindowState(&dlg, TRUE, c.client);
      AfxGetWidget(&dlg)->repaint();
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].x, c.x);
      EXPECT_EQ(calls[0].y, c.y);
      EXPECT_EQ(calls[0].icon, dlg.m_hIcon);
    }
    calls.clear();
    // Lifts both overrides, after which the ordinary painting must not draw the icon.
    AfxTestOverrideWindowState(&dlg, std::nullopt, std::nullopt);
    AfxGetWidget(&dlg)->repaint();
    EXPECT_TRUE(calls.empty());
  });
  // The observer writes to a vector local to this test, so it is removed before that goes out of
  // scope.
  AfxTestSetDrawIconObserver(nullptr);
  // Two null handles would also have compared equal above, so the icon must be a real one.
  EXPECT_NE(dlg.m_hIcon, nullptr);
}

TEST_F(VellumDlgTest, QueryDragIconAnswersTheAppIcon) {
  RunModal(dlg, [&] {
    EXPECT_EQ(dlg.SendMessage(WM_QUERYDRAGICON), reinterpret_cast<LRESULT>(dlg.m_hIcon));
    EXPECT_FALSE(AfxGetWidget(&dlg)->windowIcon().isNull());
  });
}

TEST_F(VellumDlgTest, MainWindowIsClearedWhenTheWindowIsDestroyed) {
  app.m_pMainWnd = &dlg;
  RunModal(dlg, [&] {
    EXPECT_EQ(AfxGetMainWnd(), &dlg);
    Key(Qt::Key_Escape);
  });
  // The pointer was set by the test and would otherwise outlive the window it refers to.
  EXPECT_EQ(app.m_pMainWnd, nullptr);
}

TEST_F(VellumDlgTest, ControlsAreNamedForAccessibility) {
  RunModal(dlg, [&] {
    const struct {
      int id;
      const char* name;
      QAccessible::Role role;
    } cases[] = {{IDC_TEXT, "Text:", QAccessible::NoRole},
                 {IDC_BASE64, "Base 64 string:", QAccessible::NoRole},
                 {IDC_UNICODE, "Unicode", QAccessible::RadioButton},
                 {IDC_ANSI_MBCS, "ANSI/MBCS", QAccessible::RadioButton},
                 {IDC_TO_BASE64, "To Base64", QAccessible::Button},
                 {IDC_FROM_BASE64, "From Base64", QAccessible::Button},
                 {IDC_BINARY_DISPLAY, "Binary Display", QAccessible::CheckBox},
                 {IDCANCEL, "Close", QAccessible::Button},
                 {IDC_TEXT_LENGTH, "0", QAccessible::StaticText}};
    for (const auto& c : cases) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(W(c.id));
      ASSERT_NE(a, nullptr) << c.id;
      EXPECT_EQ(a->text(QAccessible::Name), c.name) << c.id;
      // NoRole marks the two edit boxes, for which only the name is checked.
      if (c.role != QAccessible::NoRole) {
        EXPECT_EQ(a->role(), c.role) << c.id;
      }
    }
    QAccessibleInterface* d = QAccessible::queryAccessibleInterface(AfxGetWidget(&dlg));
    EXPECT_EQ(d->text(QAccessible::Name), "Base 64 Conversion");
  });
}

// The children of the dialog as assistive tools see them, with the named one of `role`.
QAccessibleInterface* ChildWithRole(QAccessibleInterface* parent, QAccessible::Role role) {
  // Searches direct children alone and returns the first match, or null. A notification inside a
  // status bar is therefore not found from the status bar's parent.
  for (int i = 0; i < parent->childCount(); ++i)
    if (parent->child(i)->role() == role) return parent->child(i);
  return nullptr;
}

TEST_F(VellumDlgTest, RadioButtonsAreMembersOfTheirGroupForAccessibility) {
  RunModal(dlg, [&] {
    QAccessibleInterface* d = QAccessible::queryAccessibleInterface(AfxGetWidget(&dlg));
    QAccessibleInterface* group = ChildWithRole(d, QAccessible::Grouping);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->text(QAccessible::Name), "Treat text as:");
    EXPECT_EQ(group->childCount(), 2);
    for (int id : {IDC_UNICODE, IDC_ANSI_MBCS}) {
      QAccessibleInterface* radio = QAccessible::queryAccessibleInterface(W(id));
      EXPECT_EQ(radio->parent(), group) << id;
      // Looking up the index and asking for the child at that index must agree, or a tool walking
      // down the tree would lose the button.
      EXPECT_EQ(group->child(group->indexOfChild(radio)), radio) << id;
      // The dialog must no longer list the button as its own child, or it would be met twice.
      EXPECT_EQ(d->indexOfChild(radio), -1) << id;
      bool labelled = false;
      for (const auto& [target, relation] : radio->relations(QAccessible::Label))
        labelled = labelled || target == group;
      EXPECT_TRUE(labelled) << id;
    }
    // The same relation seen from the other end: the group names both buttons as those it labels.
    EXPECT_EQ(group->relations(QAccessible::Labelled).size(), 2);
    // The controls outside the frame stay the dialog's.
    for (int id : {IDC_TEXT, IDC_TO_BASE64, IDC_BASE64, IDCANCEL}) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(W(id));
      EXPECT_EQ(a->parent(), d) << id;
      EXPECT_EQ(d->child(d->indexOfChild(a)), a) << id;
    }
  });
}

// Each box carries its counter as its description; after a command the box that got the result
// is announced: by its new counter, or by its first line where no counter changed. The
// announcement is a notification in a status bar of its own under the application, not in the
// dialog, so that screen readers say its text alone, without the dialog's name or its role.
TEST_F(VellumDlgTest, CountersDescribeTheBoxesAndResultsAreAnnounced) {
  RunModal(dlg, [&] {
    EXPECT_EQ(W(IDC_TEXT)->accessibleDescription(), "0 bytes");
    EXPECT_EQ(W(IDC_BASE64)->accessibleDescription(), "0 bytes");
    Type("abc");
    Key(Qt::Key_Return, Qt::ControlModifier);
    Type("xyz");
    // "abc", CR, LF and "xyz" make 8 units: 16 bytes as Unicode here, and 8 as ANSI/MBCS after the
    // click.
    EXPECT_EQ(W(IDC_TEXT)->accessibleDescription(), "16 bytes");
    Click(IDC_ANSI_MBCS);
    EXPECT_EQ(W(IDC_TEXT)->accessibleDescription(), "8 bytes");
    QAccessibleInterface* d = QAccessible::queryAccessibleInterface(AfxGetWidget(&dlg));
    // Inside this lambda the name hides the fixture's own app.
    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    // No status bar exists until there is something to announce; typing and switching the form do
    // not create one.
    EXPECT_EQ(ChildWithRole(app, QAccessible::StatusBar), nullptr);

    Click(IDC_TO_BASE64);
    // ANSI/MBCS was chosen just before, so 8 bytes are encoded: three groups of four characters,
    // the last padded with one "=", which gives the 12 announced below.
    EXPECT_EQ(Text(IDC_BASE64), "YWJjDQp4eXo=");
    EXPECT_EQ(W(IDC_BASE64)->accessibleDescription(), "12 bytes");
    QAccessibleInterface* bar = ChildWithRole(app, QAccessible::StatusBar);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->parent(), app);
    QAccessibleInterface* said = ChildWithRole(bar, QAccessible::Notification);
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->parent(), bar);
    EXPECT_EQ(ChildWithRole(d, QAccessible::Notification), nullptr);
    EXPECT_EQ(said->text(QAccessible::Name), "Base 64 string: 12 bytes");
    // It takes no room: nothing on screen changes for it.
    EXPECT_TRUE(said->rect().isEmpty());
    EXPECT_FALSE(static_cast<QWidget*>(bar->object())->isVisible());
    EXPECT_EQ(said->state().focusable, false);

    // From Base64 leaves the Text counter as it was; the first line of the result is said.
    Click(IDC_FROM_BASE64);
    EXPECT_EQ(Text(IDC_TEXT), "abc\r\nxyz");
    EXPECT_EQ(W(IDC_TEXT)->accessibleDescription(), "8 bytes");
    // The interface fetched after the first command is asked again, so the notification is reused
    // with a new text. That text stops at the line break and leaves out "xyz".
    EXPECT_EQ(said->text(QAccessible::Name), "Text: abc");
    // A command that fills no box says nothing new.
    Click(IDC_BINARY_DISPLAY);
    EXPECT_EQ(said->text(QAccessible::Name), "Text: abc");
  });
}

}  // namespace

}  // namespace vellum::test

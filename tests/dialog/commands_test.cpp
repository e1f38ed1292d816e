// To Base64, From Base64 and the About box, through real clicks and keys on the dialog.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <clocale>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dialog/aboutdlg.h"
#include "dialog/vellumdlg.h"
#include "dumpreader.h"
#include "platform/ui/testhooks.h"
#include "res/resource.h"
#include "tests/support/base64.h"
#include "tests/support/encodings.h"
#include "tests/support/locale.h"
#include "tests/support/uiapp.h"

namespace vellum::test {

namespace {

// Drives the conversion dialog with key presses, clicks and clipboard pastes, then checks its
// boxes, counters, radio buttons and fonts. Test bodies that need controls run as callbacks inside
// RunModal, because the controls exist only while the dialog runs. Tables of cases feed the
// parameterised tests, and expected Base64 comes from literals or a reference encoder, not from
// the dialog itself. The process locale is shared state that decides the ANSI bytes: the suites
// set C.UTF-8, and tests that change it put it back. The small derived class only exposes two
// fonts, so that their handles can be compared with the Text box's current font.
class TestDlg : public CVellumDlg {
 public:
  using CVellumDlg::m_dumpFont;
  using CVellumDlg::m_textFont;
};

// The application object is declared before the dialog, so it is constructed first and destroyed
// last.
class CommandsTest : public ::testing::Test {
 public:
  // The ANSI cases count on UTF-8: there U+00E9 is the two bytes C3 A9, which encode to "w6k=".
  static void SetUpTestSuite() { std::setlocale(LC_ALL, "C.UTF-8"); }

  QWidget* W(int id) { return ItemWidget(dlg, id); }
  std::u16string Text(int id) { return ItemText(dlg, id); }
  std::string Narrow(int id) { return ItemNarrowText(dlg, id); }
  void Click(int id) { ClickItem(dlg, id); }
  // Puts text into a box as a paste would, through the clipboard and Ctrl+V.
  void Paste(int id, const QString& text) {
    QWidget* box = W(id);
    box->setFocus(Qt::MouseFocusReason);
    // Everything is selected first, so the paste replaces the old content instead of adding to it.
    // The focus stays in the box afterwards.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QApplication::clipboard()->setText(text);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
  }
  // WM_GETFONT returns the handle as a plain message result, hence the cast. Comparing handles
  // tells which of the dialog's fonts is in use.
  HFONT TextBoxFont() {
    return reinterpret_cast<HFONT>(dlg.GetDlgItem(IDC_TEXT)->SendMessage(WM_GETFONT));
  }
  UINT Checked(int id) { return dlg.IsDlgButtonChecked(id); }

  CWinApp app;
  TestDlg dlg;
};

// To Base64: typed text, the form clicked, and what the Base64 box and both counters show.
struct ToCase {
  const char* name;
  // A callback and not a string, because the input has to be made while the dialog is running, and
  // some cases need a key chord or an input method commit.
  std::function<void()> type;
  int form;
  const char* base64;
  const char* base64Length;
  const char* textLength;
};

// The text counter shows two per UTF-16 unit in the Unicode form and one per unit in the ANSI
// form. "abc" is 61 00 62 00 63 00 in Unicode, so 6 and eight Base64 characters, but 3 and four in
// ANSI. A line break is CR LF, two units. The 29 characters make 58 bytes, which is 20 groups of
// three and so 80 characters. The non-ASCII case counts 1 although two bytes are encoded.
const std::vector<ToCase>& ToCases() {
  static const std::vector<ToCase> cases = {
      {"abc_unicode", [] { Type("abc"); }, IDC_UNICODE, "YQBiAGMA", "8", "6"},
      {"abc_ansi", [] { Type("abc"); }, IDC_ANSI_MBCS, "YWJj", "4", "3"},
      {"line_break_unicode", [] { Key(Qt::Key_Return, Qt::ControlModifier); }, IDC_UNICODE,
       "DQAKAA==", "8", "4"},
      {"line_break_ansi", [] { Key(Qt::Key_Return, Qt::ControlModifier); }, IDC_ANSI_MBCS,
       "DQo=", "4", "2"},
      {"29_chars_unicode", [] { Type("abcdefghijklmnopqrstuvwxyzABC"); }, IDC_UNICODE,
       "YQBiAGMAZABlAGYAZwBoAGkAagBrAGwAbQBuAG8AcABxAHIAcwB0AHUAdgB3AHgAeQB6AEEAQgBDAA==", "80",
       "58"},
      {"non_ascii_ansi", [] { Commit(QString::fromUtf8("\xC3\xA9")); }, IDC_ANSI_MBCS, "w6k=", "4",
       "1"},
  };
  return cases;
}

class ToBase64Test : public CommandsTest, public ::testing::WithParamInterface<int> {};

TEST_P(ToBase64Test, EncodesInTheSelectedFormAndCountsTheCharacters) {
  const ToCase& c = ToCases()[static_cast<std::size_t>(GetParam())];
  RunModal(dlg, [&] {
    c.type();
    Click(c.form);
    // The first conversion goes through the Alt+T mnemonic and the second through a click, so both
    // ways to the command are covered.
    Key(Qt::Key_T, Qt::AltModifier);
    EXPECT_EQ(Narrow(IDC_BASE64), c.base64);
    EXPECT_EQ(Narrow(IDC_BASE64_LENGTH), c.base64Length);
    EXPECT_EQ(Narrow(IDC_TEXT_LENGTH), c.textLength);
    // A second click gives the same text and counter.
    Click(IDC_TO_BASE64);
    EXPECT_EQ(Narrow(IDC_BASE64), c.base64);
    EXPECT_EQ(Narrow(IDC_BASE64_LENGTH), c.base64Length);
    EXPECT_EQ(Checked(c.form), BST_CHECKED);
  });
}

// The tests are numbered by index and named from the table. The table is a function-local static,
// built on first use, so it is ready whenever GoogleTest asks for its size or a name.
INSTANTIATE_TEST_SUITE_P(Cases, ToBase64Test,
                         ::testing::Range(0, static_cast<int>(ToCases().size())),
                         [](const auto& info) { return std::string(ToCases()[info.param].name); });

TEST_F(CommandsTest, EmptyTextEmptiesTheBase64BoxAndKeepsItsCounter) {
  RunModal(dlg, [&] {
    Type("abc");
    Click(IDC_TO_BASE64);
    ASSERT_EQ(Narrow(IDC_BASE64_LENGTH), "8");
    // The click on the button may have taken the focus, and the keys that follow go to whatever
    // has it.
    W(IDC_TEXT)->setFocus(Qt::MouseFocusReason);
    Key(Qt::Key_A, Qt::ControlModifier);
    Key(Qt::Key_Delete);
    Click(IDC_TO_BASE64);
    EXPECT_EQ(Narrow(IDC_BASE64), "");
    // The 8 is left from the earlier conversion: with no text the command clears the box but does
    // not touch the counter.
    EXPECT_EQ(Narrow(IDC_BASE64_LENGTH), "8");
  });
}

TEST_F(CommandsTest, TextIsEncodedUpToItsFirstZeroUnit) {
  RunModal(dlg, [&] {
    // The length is passed explicitly, since the string would otherwise end at its inner zero. The
    // box keeps all five units, but only "ab", the bytes 61 00 62 00, is encoded.
    Paste(IDC_TEXT, QString::fromUtf16(u"ab\0cd", 5));
    ASSERT_EQ(Text(IDC_TEXT).size(), 5u);
    Click(IDC_TO_BASE64);
    EXPECT_EQ(Narrow(IDC_BASE64), "YQBiAA==");
  });
}

// From Base64: what the Base64 box holds, the check box, and what the Text box then shows.
struct FromCase {
  const char* name;
  const char* base64;
  bool binaryDisplay;
  std::u16string text;
  bool dump;
  int checked;  // the radio button checked afterwards; 0 for neither
};

// A dump row gives each byte three columns and is padded to 16 bytes, 48 columns, before the
// character column. Three bytes fill 9 columns and need 39 spaces; 13 bytes fill 39 and need 9.
const std::vector<FromCase>& FromCases() {
  // Padding characters are skipped wherever they stand. "QQ==QUJD" is therefore read as the six
  // digits QQQUJD, 36 bits: the bytes 41 04 14 24, with the last four bits dropped. "====" holds
  // no digits at all and leaves only the heading.
  static const std::vector<FromCase> cases = {
      {"unicode_abc", "YQBiAGMA", false, u"abc", false, IDC_UNICODE},
      {"ansi_abc", "YWJj", false, u"abc", false, IDC_ANSI_MBCS},
      {"dump_checked_QUJD", "QUJD", true,
       u"Binary data:\r\n41 42 43 " + std::u16string(39, u' ') + u"ABC\r\n", true, 0},
      {"dump_checked_padding_only", "====", true, u"Binary data:\r\n", true, 0},
      {"padding_in_the_middle", "QQ==QUJD", true,
       u"Binary data:\r\n41 04 14 24 " + std::u16string(36, u' ') + u"A\u0004\u0014$\r\n", true, 0},
      // UTF-16 with a byte too many, or with a zero unit inside, is not called text: as text it
      // would lose the last byte, or everything after the zero unit, which the dump keeps.
      {"odd_utf16_is_dumped", "SABlAGwAbABvACEA/w==", false,
       u"Binary data:\r\n48 00 65 00 6c 00 6c 00 6f 00 21 00 ff " + std::u16string(9, u' ') +
           u"H.e.l.l.o.!.\uFFFF\r\n",
       true, 0},
      {"byte_order_mark_kept", "//5hAGIA", false, u"\uFEFFab", false, IDC_UNICODE},
      {"utf16_with_zero_unit_is_dumped", "SABlAGwAbABvAAAAIQA=", false,
       u"Binary data:\r\n48 00 65 00 6c 00 6c 00 6f 00 00 00 21 00 " + std::u16string(6, u' ') +
           u"H.e.l.l.o...!.\r\n",
       true, 0},
      {"ansi_utf8_text", "w6l0w6k=", false, u"\u00E9t\u00E9", false, IDC_ANSI_MBCS},
      {"line_breaks_and_spaces_skipped", "YW\r\nJ j", false, u"abc", false, IDC_ANSI_MBCS},
      // Short runs of small byte values are data, not characters of eight scripts.
      {"small_values_are_dumped", "AAECAwRB", false,
       u"Binary data:\r\n00 01 02 03 04 41 " + std::u16string(30, u' ') +
           u".\u0001\u0002\u0003\u0004A\r\n",
       true, 0},
      {"bytes_0_to_15_are_dumped", "AAECAwQFBgcICQoLDA0ODw==", false,
       u"Binary data:\r\n00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f "
       u".\u0001\u0002\u0003\u0004\u0005\u0006\u0007\u0008..\u000B\u000C.\u000E\u000F\r\n",
       true, 0},
      {"binary_verdict", "iVBORw0KGgoAAAANSUhEUg==", false,
       u"Binary data:\r\n"
       u"89 50 4e 47 0d 0a 1a 0a 00 00 00 0d 49 48 44 52 \uFF89PNG..\u001A.....IHDR\r\n",
       true, 0},
  };
  return cases;
}

class FromBase64Test : public CommandsTest, public ::testing::WithParamInterface<int> {};

TEST_P(FromBase64Test, ShowsTheBytesAsTextOrDump) {
  const FromCase& c = FromCases()[static_cast<std::size_t>(GetParam())];
  RunModal(dlg, [&] {
    // Sets a known starting point: the text counter at 2 and ANSI checked. A dump must then clear
    // both radio buttons, and a Unicode verdict must move the check mark.
    Type("xy");
    Click(IDC_ANSI_MBCS);
    Paste(IDC_BASE64, QString::fromUtf8(c.base64));
    // Alt+D toggles the check box, so it is pressed only for cases that want the forced dump.
    if (c.binaryDisplay) Key(Qt::Key_D, Qt::AltModifier);
    Key(Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(Text(IDC_TEXT), c.text);
    EXPECT_EQ(TextBoxFont(),
              c.dump ? dlg.m_dumpFont.GetSafeHfont() : dlg.m_textFont.GetSafeHfont());
    // For a case with 0 neither comparison matches, so both buttons are expected to be unchecked.
    EXPECT_EQ(Checked(IDC_UNICODE), c.checked == IDC_UNICODE ? BST_CHECKED : BST_UNCHECKED);
    EXPECT_EQ(Checked(IDC_ANSI_MBCS), c.checked == IDC_ANSI_MBCS ? BST_CHECKED : BST_UNCHECKED);
    // Neither counter moves, and the Base64 box and the check box stay as they were.
    EXPECT_EQ(Narrow(IDC_TEXT_LENGTH), "2");
    // No To Base64 has run in this dialog, so the counter still shows its initial 0 although the
    // box has been filled by a paste.
    EXPECT_EQ(Narrow(IDC_BASE64_LENGTH), "0");
    EXPECT_EQ(Narrow(IDC_BASE64), c.base64);
    EXPECT_EQ(Checked(IDC_BINARY_DISPLAY), c.binaryDisplay ? BST_CHECKED : BST_UNCHECKED);
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, FromBase64Test,
                         ::testing::Range(0, static_cast<int>(FromCases().size())),
                         [](const auto& info) {
                           return std::string(FromCases()[info.param].name);
                         });

// Real text in many scripts, pasted as Base64 of its bytes: UTF-16LE is shown as UTF-16 in any
// script, and text in the locale's own legacy code set as that text, never as UTF-16.
struct RealText {
  const char* name;
  const char* charmap;  // of the locale the program runs in; C.UTF-8 for a UTF-8 locale
  std::string bytes;
  std::u16string shown;
  int form;
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of the
// bytes of the structure.
void PrintTo(const RealText& t, std::ostream* os) { *os << t.name; }

const std::vector<RealText>& RealTexts() {
  static const std::vector<RealText> texts = [] {
    std::vector<RealText> t;
    // These texts are turned into UTF-16LE bytes and judged in a UTF-8 locale, where they must
    // come out as Unicode.
    for (const auto& [name, text] : std::vector<std::pair<const char*, std::u16string>>{
             {"korean_with_a_space", u"\uD55C\uAD6D\uC5B4 \uD14D\uC2A4\uD2B8"},
             {"cyrillic_and_greek",
              u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440! "
              u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 "
              u"\u03BA\u03CC\u03C3\u03BC\u03B5"},
             {"japanese",
              u"\u5909\u66F4\u6642\u523B\u306E\u8A2D\u5B9A\u306B\u5931\u6557"
              u"\u3057\u307E\u3057\u305F"},
             {"chinese_and_kana", u"\u4F60\u597D, \u4E2D\u6587, \u65E5\u672C, \u3042"},
             {"yoruba_combining_marks",
              u"A\u0300w\u1ECDn \u00CCp\u00EDnl\u1EB9\u0300 A\u1E63\u1ECD\u0300kan"},
             {"ethiopic", u"\u1303\u1353\u1295\u129B"},
             {"canadian_syllabics", u"\u1403\u1549\u1483"},
             {"tifinagh",
              u"\u2D5C\u2D30\u2D4E\u2D30\u2D63\u2D49\u2D56\u2D5C "
              u"\u2D5C\u2D30\u2D4F\u2D30\u2D61\u2D30\u2D62\u2D5C"},
         }) {
      t.push_back({name, "C.UTF-8", Utf16LeBytes(text), text, IDC_UNICODE});
    }
    // Each of the legacy texts from here on has an even number of bytes, so it could also be cut
    // into UTF-16 units. The EUC-JP bytes A5 C6 A5 B9 A5 C8, for example, would read as 0xC6A5,
    // 0xB9A5 and 0xC8A5, all Hangul syllables. The locale's code set has to win.
    t.push_back({"koi8r_privet", "KOI8-R", "\xD0\xD2\xC9\xD7\xC5\xD4",
                 u"\u043F\u0440\u0438\u0432\u0435\u0442", IDC_ANSI_MBCS});
    t.push_back({"eucjp_tesuto", "EUC-JP", "\xA5\xC6\xA5\xB9\xA5\xC8", u"\u30C6\u30B9\u30C8",
                 IDC_ANSI_MBCS});
    // The same bytes in GB18030; GBK keeps the locale quick to build.
    t.push_back({"gbk_wenjian", "GBK", "\xCE\xC4\xBC\xFE", u"\u6587\u4EF6", IDC_ANSI_MBCS});
    t.push_back({"cp1256_arabic", "CP1256", "\xE3\xC7\xD1\xD3", u"\u0645\u0627\u0631\u0633",
                 IDC_ANSI_MBCS});
    t.push_back({"shift_jis_katakana", "SHIFT_JIS", "\x83\x5A\x83\x4E\x83\x56\x83\x87\x83\x93",
                 u"\u30BB\u30AF\u30B7\u30E7\u30F3", IDC_ANSI_MBCS});
    t.push_back({"cp1252_escape_sequences", "CP1252",
                 "\x1B[1mFehler:\x1B[0m Datei \x84gel\xF6scht\x93",
                 u"\x1B[1mFehler:\x1B[0m Datei \u201Egel\u00F6scht\u201C", IDC_ANSI_MBCS});
    return t;
  }();
  return texts;
}

class RealTextTest : public CommandsTest, public ::testing::WithParamInterface<RealText> {
 public:
  // The locale must be in place before the dialog runs, because it decides how the bytes are read.
  // Any charmap other than C.UTF-8 needs a generated locale, named "POSIX." plus the charmap;
  // where that cannot be made the case is skipped, not failed.
  void SetUp() override {
    std::string name = GetParam().charmap;
    if (name != "C.UTF-8") {
      if (!EnsureGeneratedLocale("POSIX", name)) GTEST_SKIP() << "no locale of " << name;
      name = "POSIX." + name;
    }
    ASSERT_NE(std::setlocale(LC_ALL, name.c_str()), nullptr) << name;
  }
  // GoogleTest calls this after a skipped or failed set-up too, so the next test starts in UTF-8
  // again.
  void TearDown() override { std::setlocale(LC_ALL, "C.UTF-8"); }
};

TEST_P(RealTextTest, IsShownInItsOwnForm) {
  const RealText& t = GetParam();
  RunModal(dlg, [&] {
    Paste(IDC_BASE64, QString::fromLatin1(ReferenceBase64(t.bytes)));
    Key(Qt::Key_F, Qt::AltModifier);
    // Both buttons are checked, so a text shown as a dump, which leaves neither set, fails here as
    // well.
    EXPECT_EQ(Checked(IDC_UNICODE), t.form == IDC_UNICODE ? BST_CHECKED : BST_UNCHECKED);
    EXPECT_EQ(Checked(IDC_ANSI_MBCS), t.form == IDC_ANSI_MBCS ? BST_CHECKED : BST_UNCHECKED);
    EXPECT_EQ(Text(IDC_TEXT), t.shown);
  });
}

INSTANTIATE_TEST_SUITE_P(Scripts, RealTextTest, ::testing::ValuesIn(RealTexts()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, EmptyBase64BoxEmptiesTheTextBoxAndChangesNothingElse) {
  RunModal(dlg, [&] {
    Type("abc");
    Click(IDC_ANSI_MBCS);
    const HFONT font = TextBoxFont();
    Click(IDC_FROM_BASE64);
    EXPECT_EQ(Text(IDC_TEXT), u"");
    EXPECT_EQ(TextBoxFont(), font);
    EXPECT_EQ(Checked(IDC_ANSI_MBCS), BST_CHECKED);
    // The counter still shows the three typed characters although the Text box is now empty: this
    // command does not update it.
    EXPECT_EQ(Narrow(IDC_TEXT_LENGTH), "3");
  });
}

// A Base64 box that begins with U+0000 reads as no narrow characters at all: the command ends at
// the read, after emptying the Text box, and leaves the font and the radio buttons as they were.
TEST_F(CommandsTest, Base64BoxThatReadsAsNothingEndsTheCommandAtTheRead) {
  RunModal(dlg, [&] {
    Paste(IDC_BASE64, "QUJD");
    // The first decode is forced to a dump to bring in the dump font and clear both radio buttons.
    // With the check box off again, a command that went past the read and decoded "QUJD" as text
    // would have to change that state, so the checks at the end can tell the difference.
    Key(Qt::Key_D, Qt::AltModifier);
    Click(IDC_FROM_BASE64);
    ASSERT_EQ(TextBoxFont(), dlg.m_dumpFont.GetSafeHfont());
    Key(Qt::Key_D, Qt::AltModifier);
    ASSERT_EQ(Checked(IDC_BINARY_DISPLAY), BST_UNCHECKED);
    Paste(IDC_BASE64, QString::fromUtf16(u"\0QUJD", 5));
    ASSERT_EQ(Text(IDC_BASE64), std::u16string(u"\0QUJD", 5));
    Click(IDC_FROM_BASE64);
    EXPECT_EQ(Text(IDC_TEXT), u"");
    EXPECT_EQ(TextBoxFont(), dlg.m_dumpFont.GetSafeHfont());
    EXPECT_EQ(Checked(IDC_UNICODE), BST_UNCHECKED);
    EXPECT_EQ(Checked(IDC_ANSI_MBCS), BST_UNCHECKED);
  });
}

// UTF-16 of ASCII goes into the Text box one byte a unit, narrowed where it was decoded; text
// whose first unit past ASCII comes after some of it was narrowed must come back whole.
TEST_F(CommandsTest, Utf16TextComesBackWholeWhereverItsFirstUnitPastAsciiStands) {
  const std::u16string line = u"The quick brown fox jumps over the lazy dog.\r\n";
  // The positions lie at the start, on both sides of 64 and of 128, and far into the text, so the
  // switch from narrow to wide is tried at block edges as well as inside a long run.
  for (const std::size_t at : {0, 1, 63, 64, 65, 127, 128, 4000}) {
    // Zero stands for no replacement, which leaves the text pure ASCII. The other two are a unit
    // below 0x100 and one above it.
    for (const char16_t wide : {u'\u00E9', u'\u4E2D', u'\0'}) {
      std::u16string text;
      while (text.size() < at + 300) text += line;
      // The text is at least 300 units longer than the position, so the index is valid and
      // ordinary text follows the replaced unit.
      if (wide != u'\0') text[at] = wide;
      std::string bytes;
      // Low byte first, as in UTF-16LE: U+4E2D becomes 2D 4E.
      for (const char16_t u : text) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
      }
      // The same dialog object is run once for each combination, 24 times in all; every run
      // creates its window anew, so nothing is left in the boxes from the one before.
      RunModal(dlg, [&] {
        Paste(IDC_BASE64, QString::fromStdString(ReferenceBase64(bytes)));
        Click(IDC_FROM_BASE64);
        EXPECT_EQ(Text(IDC_TEXT), text) << at << " " << static_cast<int>(wide);
        EXPECT_EQ(Checked(IDC_UNICODE), BST_CHECKED);
      });
    }
  }
}

TEST_F(CommandsTest, NonAsciiCharactersInTheBase64BoxAreSkipped) {
  RunModal(dlg, [&] {
    // Without U+00E9 and U+20AC the box reads "YWJj", the Base64 of "abc".
    Paste(IDC_BASE64, QString::fromUtf8("YW\xC3\xA9Jj\xE2\x82\xAC"));
    Click(IDC_FROM_BASE64);
    EXPECT_EQ(Text(IDC_TEXT), u"abc");
  });
}

TEST_F(CommandsTest, AfterADumpToBase64EncodesTheDumpAsAnsiAndAnEditBringsBackTheTextFont) {
  RunModal(dlg, [&] {
    Paste(IDC_BASE64, "QUJD");
    Key(Qt::Key_D, Qt::AltModifier);
    Click(IDC_FROM_BASE64);
    const std::u16string dump = Text(IDC_TEXT);
    ASSERT_EQ(TextBoxFont(), dlg.m_dumpFont.GetSafeHfont());
    Click(IDC_TO_BASE64);
    // Narrowing unit by unit gives the ANSI bytes because this dump, of 41 42 43, is pure ASCII.
    // It is 67 units long: 14 for the heading line, 48 for the hex columns, 3 characters and a
    // line break.
    EXPECT_EQ(Narrow(IDC_BASE64), ReferenceBase64(std::string(dump.begin(), dump.end())));
    EXPECT_EQ(Narrow(IDC_BASE64_LENGTH),
              std::to_string(ReferenceBase64(std::string(dump.begin(), dump.end())).size()));
    // The dump font stays until the user edits the box.
    EXPECT_EQ(TextBoxFont(), dlg.m_dumpFont.GetSafeHfont());
    // The program's own changes to the box keep the dump font; only typing is a user's edit.
    // Ctrl+End puts the "x" after the dump, so the counter becomes 68, one per unit because
    // Unicode is not checked.
    W(IDC_TEXT)->setFocus(Qt::MouseFocusReason);
    Key(Qt::Key_End, Qt::ControlModifier);
    Type("x");
    EXPECT_EQ(TextBoxFont(), dlg.m_textFont.GetSafeHfont());
    EXPECT_EQ(Narrow(IDC_TEXT_LENGTH), std::to_string(dump.size() + 1));
  });
}

// Bytes made outside the program, decoded by From Base64 and encoded back by To Base64 in the
// form the radio buttons then show, give the same Base64.
struct RoundTrip {
  const char* name;
  std::string bytes;
  int form;
};

// The cases hold what a careless conversion would change: lone CR and lone LF beside CR LF, and
// surrogates without a partner. The last one is 18 ASCII bytes, an even number that could be
// mistaken for nine UTF-16 units.
const std::vector<RoundTrip>& RoundTrips() {
  static const std::vector<RoundTrip> cases = {
      {"utf16_line_breaks", Utf16LeBytes(u"one\r\ntwo\nthree\rfour five six"), IDC_UNICODE},
      {"utf16_unpaired_surrogates",
       Utf16LeBytes(u"A line with a low surrogate \xDC00 alone, then a high one \xD800 alone,\r\n"
                    u"and a pair \xD83D\xDE00 that belongs together. The rest is ordinary prose\n"
                    u"so that the text reads as text: two stray units in a paragraph of words\r"
                    u"are what a damaged UTF-16 file or a cut string leaves behind.\r\n"),
       IDC_UNICODE},
      {"utf16_non_latin",
       Utf16LeBytes(u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440!\r\n"), IDC_UNICODE},
      {"locale_text", "gr\xC3\xBC\xC3\x9F dich, caf\xC3\xA9\r\nzweite Zeile\n", IDC_ANSI_MBCS},
      {"ascii_even_length", "Bush hid the facts", IDC_ANSI_MBCS},
  };
  return cases;
}

class RoundTripTest : public CommandsTest, public ::testing::WithParamInterface<int> {};

TEST_P(RoundTripTest, GivesBackTheSameBase64) {
  const RoundTrip& c = RoundTrips()[static_cast<std::size_t>(GetParam())];
  const std::string base64 = ReferenceBase64(c.bytes);
  RunModal(dlg, [&] {
    Paste(IDC_BASE64, QString::fromLatin1(base64));
    Click(IDC_FROM_BASE64);
    // To Base64 encodes in the checked form, so a wrong verdict is reported here, before it shows
    // up as a confusing difference in the Base64.
    ASSERT_EQ(Checked(c.form), BST_CHECKED) << "judged as the other form";
    Click(IDC_TO_BASE64);
    EXPECT_EQ(Narrow(IDC_BASE64), base64);
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, RoundTripTest,
                         ::testing::Range(0, static_cast<int>(RoundTrips().size())),
                         [](const auto& info) {
                           return std::string(RoundTrips()[info.param].name);
                         });

TEST_F(CommandsTest, BinaryComesBackExactlyThroughTheDump) {
  // The fixed seed gives the same bytes in every run. 300 bytes make 18 full rows and a last one
  // of 12, so the padded row is covered too.
  std::mt19937 rng(7);
  std::string bytes(300, '\0');
  for (char& b : bytes) b = static_cast<char>(rng());
  RunModal(dlg, [&] {
    Paste(IDC_BASE64, QString::fromLatin1(ReferenceBase64(bytes)));
    Click(IDC_FROM_BASE64);
    std::string back;
    // Parsing succeeds only if the box holds a dump, so this also checks that the bytes were not
    // taken for text.
    ASSERT_TRUE(BytesFromDump(Text(IDC_TEXT), &back));
    EXPECT_EQ(back, bytes);
  });
}

// The About command on the window menu, and the box it opens.
class AboutTest : public CommandsTest {
 public:
  // Finds the About box once it is up, records what it shows and ends it with `close`.
  void OnAboutBox(std::function<void(QWidget*)> close) {
    // Must be called before the box is opened, because the call that opens it does not return
    // until the box is closed. The look-up happens once, 50 ms later; if no box is visible then,
    // nothing is recorded and `seen` stays false.
    QTimer::singleShot(50, [this, close] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->windowTitle() != "About Vellum") continue;
        seen = true;
        modal = QApplication::activeModalWidget() == w;
        // A click on the main dialog's window while the box is up does nothing.
        QWidget* button = W(IDC_TO_BASE64);
        // The click is sent to the top-level window at the button's position, not to the button
        // itself, so that it passes Qt's check for a modal window as a real click would.
        QTest::mouseClick(AfxGetWidget(&dlg)->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          button->mapTo(AfxGetWidget(&dlg), button->rect().center()));
        // Read after the click: had the click reached To Base64, the box would hold a new
        // conversion instead of the pasted text.
        base64WhileUp = Text(IDC_BASE64);
        for (QLabel* l : w->findChildren<QLabel*>()) labels << l->text();
        const QPoint mainCentre = AfxGetWidget(&dlg)->frameGeometry().center();
        const QPoint boxCentre = w->frameGeometry().center();
        // A few pixels are allowed for rounding; the distance is the sum of the horizontal and
        // vertical offsets.
        centred = (mainCentre - boxCentre).manhattanLength() <= 4;
        // Comes last, since the box may be gone once it has been closed.
        close(w);
        return;
      }
    });
  }
  bool seen = false;
  bool modal = false;
  std::u16string base64WhileUp;
  bool centred = false;
  QStringList labels;
};

TEST_F(AboutTest, WindowMenuEndsWithASeparatorAndTheAboutCommand) {
  RunModal(dlg, [&] {
    const std::vector<CMenu::Item>& items = dlg.GetSystemMenu(FALSE)->GetItems();
    // Keeps the index of the second last item from wrapping round on a shorter menu.
    ASSERT_GE(items.size(), 2u);
    EXPECT_TRUE(items[items.size() - 2].nFlags & MF_SEPARATOR);
    EXPECT_EQ(items.back().nID, IDM_ABOUT);
    EXPECT_EQ(items.back().text, u"&About Vellum...");
  });
}

// Each way of closing the box, and the identifier that opened it.
struct AboutCase {
  const char* name;
  UINT command;
  std::function<void(QWidget*)> close;
};

const std::vector<AboutCase>& AboutCases() {
  // The low four bits are ignored, so 0x001F counts as 0x0010. 0x12340013 does as well: its low
  // word is 0x0013, and the high word is dropped.
  static const std::vector<AboutCase> cases = {
      {"ok_button_0x0010", 0x0010,
       [](QWidget* w) {
         QAbstractButton* ok = w->findChild<QAbstractButton*>();
         QTest::mouseClick(ok, Qt::LeftButton);
       }},
      {"enter_0x001F", 0x001F, [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }},
      {"escape_high_bits_ignored", 0x12340013,
       [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }},
      {"close_box", 0x0010, [](QWidget* w) { w->close(); }},
  };
  return cases;
}

class AboutBoxTest : public AboutTest, public ::testing::WithParamInterface<int> {};

TEST_P(AboutBoxTest, OpensAndClosesLeavingTheDialogAsItWas) {
  const AboutCase& c = AboutCases()[static_cast<std::size_t>(GetParam())];
  RunModal(dlg, [&] {
    Type("abc");
    Paste(IDC_BASE64, "QUJD");
    Click(IDC_ANSI_MBCS);
    const std::u16string text = Text(IDC_TEXT), base64 = Text(IDC_BASE64);
    OnAboutBox(c.close);
    // Blocks until the callback armed above closes the box, so the checks below see the dialog
    // after the box has gone.
    dlg.SendMessage(WM_SYSCOMMAND, c.command, 0);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(modal);
    EXPECT_EQ(base64WhileUp, base64);
    EXPECT_TRUE(centred);
    EXPECT_TRUE(labels.contains("Vellum Version " VELLUM_VERSION))
        << labels.join("|").toStdString();
    EXPECT_TRUE(AfxGetWidget(&dlg)->isEnabled());
    EXPECT_EQ(Text(IDC_TEXT), text);
    EXPECT_EQ(Text(IDC_BASE64), base64);
    EXPECT_EQ(Checked(IDC_ANSI_MBCS), BST_CHECKED);
    EXPECT_EQ(Narrow(IDC_TEXT_LENGTH), "3");
    EXPECT_TRUE(AfxGetWidget(&dlg)->isVisible());
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, AboutBoxTest,
                         ::testing::Range(0, static_cast<int>(AboutCases().size())),
                         [](const auto& info) {
                           return std::string(AboutCases()[info.param].name);
                         });

TEST_F(AboutTest, OtherSystemCommandsGetTheDefaultHandling) {
  // Just below and just above the About range: Close ends the dialog, the others open nothing.
  EXPECT_EQ(RunModal(dlg,
                     [&] {
                       // Closes the box if one opens against expectation, so that a failure is
                       // reported instead of leaving the test stuck in a modal loop.
                       OnAboutBox([](QWidget* w) { w->close(); });
                       dlg.SendMessage(WM_SYSCOMMAND, 0x000F, 0);
                       dlg.SendMessage(WM_SYSCOMMAND, 0x0020, 0);
                       // Longer than the 50 ms of the look-up, so `seen` is final when it is read.
                       QTest::qWait(100);
                       EXPECT_FALSE(seen);
                       dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
                     }),
            IDCANCEL);
}

TEST_F(AboutTest, ChosenFromTheWindowMenuWithItsMnemonic) {
  RunModal(dlg, [&] {
    OnAboutBox([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    // Alt+Space opens the window menu; A chooses About.
    bool menuSeen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (QWidget* popup = QApplication::activePopupWidget()) {
        // Stopped before the key is sent, so that a later tick cannot send A a second time.
        poll.stop();
        menuSeen = true;
        QTest::keyClick(popup, Qt::Key_A);
      }
    });
    poll.start(10);
    // The poll and the look-up for the box are armed beforehand, since the menu and the box take
    // over the event loop once they open.
    Key(Qt::Key_Space, Qt::AltModifier);
    QTest::qWait(200);
    EXPECT_TRUE(menuSeen);
    EXPECT_TRUE(seen);
  });
}

// Shift+F10 and the Menu key on a control without a menu of its own open the window menu, from
// which A chooses About; in a box they leave the window menu alone.
TEST_F(AboutTest, ContextMenuKeysOnAButtonOpenTheWindowMenu) {
  const struct {
    int id;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool opens;
  } cases[] = {{IDC_TO_BASE64, Qt::Key_F10, Qt::ShiftModifier, true},
               {IDCANCEL, Qt::Key_Menu, Qt::NoModifier, true},
               {IDC_UNICODE, Qt::Key_Menu, Qt::NoModifier, true},
               {IDC_ANSI_MBCS, Qt::Key_F10, Qt::ShiftModifier, true},
               {IDC_BINARY_DISPLAY, Qt::Key_F10, Qt::ShiftModifier, true},
               {IDC_TO_BASE64, Qt::Key_F10, Qt::NoModifier, false},
               {IDC_TEXT, Qt::Key_F10, Qt::ShiftModifier, false},
               {IDC_BASE64, Qt::Key_Menu, Qt::NoModifier, false}};
  for (const auto& c : cases) {
    // The flag belongs to the fixture and would otherwise carry over from the previous case.
    seen = false;
    RunModal(dlg, [&] {
      W(c.id)->setFocus(Qt::TabFocusReason);
      OnAboutBox([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
      QString menuName;
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
          poll.stop();
          // The object name tells the window menu from an edit box's own context menu. That one is
          // simply closed, so it does not stay open for the next case.
          menuName = popup->objectName();
          if (menuName == "AfxWindowMenu") {
            QTest::keyClick(popup, Qt::Key_A);
          } else {
            popup->close();
          }
        }
      });
      poll.start(10);
      Key(c.key, c.mods);
      QTest::qWait(200);
      // Needed for the cases in which no popup appears and the poll is still running.
      poll.stop();
      // Checked together with `seen`: the keys must open the right menu, and choosing from it must
      // bring up the box.
      EXPECT_EQ(menuName == "AfxWindowMenu", c.opens) << c.id << " " << c.key;
      EXPECT_EQ(seen, c.opens) << c.id << " " << c.key;
      dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    });
  }
}

}  // namespace

}  // namespace vellum::test

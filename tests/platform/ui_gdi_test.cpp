// Fonts, dialog-unit arithmetic, strings, icons and message boxes of the layer.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ui/testhooks.h"
#include "ui_testdlg.h"

namespace vellum::test {

namespace {

// 5*6/4 is 7.5 and gives 8; -1*1/2 is -0.5 and gives -1. A divisor of 0 gives -1, and so does
// 0x40000000*4/2, whose result of 2^31 does not fit an int. A return of -1 can therefore be a
// proper result or a failure.
TEST(MulDiv, RoundsHalfAwayFromZero) {
  const struct {
    int a, b, c, r;
  } cases[] = {{5, 6, 4, 8},   {3, 6, 4, 5},     {1, 1, 2, 1},      {-1, 1, 2, -1},
               {7, 13, 8, 11}, {457, 6, 4, 686}, {223, 13, 8, 362}, {-5, 6, 4, -8},
               {5, -6, 4, -8}, {5, 6, -4, -8},   {1, 1, 0, -1},     {0x40000000, 4, 2, -1},
               {0, 5, 3, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.r) << c.a << "*" << c.b << "/" << c.c;
}

LOGFONTW Describe(LONG height, LONG weight, BYTE italic, BYTE pitch, const char16_t* face) {
  // Zeroed first, so the fields not set below and the unused end of the face name compare equal
  // byte for byte.
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfPitchAndFamily = pitch;
  // Copies at most LF_FACESIZE - 1 units, which leaves the last one zero as the terminator.
  for (int i = 0; face[i] != 0 && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return lf;
}

TEST(Font, DescriptionRoundTripsAndSetsTheQtFont) {
  const LOGFONTW cases[] = {Describe(-11, FW_NORMAL, 0, DEFAULT_PITCH, u"DejaVu Sans"),
                            Describe(-20, FW_BOLD, 1, VARIABLE_PITCH | FF_SWISS, u"DejaVu Serif"),
                            Describe(-11, FW_NORMAL, 0, FIXED_PITCH, u""),
                            Describe(0, FW_DONTCARE, 0, DEFAULT_PITCH, u"")};
  for (const LOGFONTW& lf : cases) {
    CFont font;
    ASSERT_TRUE(font.CreateFontIndirectW(&lf));
    LOGFONTW back{};
    // The full size of the structure: five 4-byte numbers, eight single bytes and 32 two-byte
    // units, 20 + 8 + 64 = 92. There is no padding, so comparing raw bytes is sound.
    EXPECT_EQ(::GetObjectW(font.GetSafeHfont(), sizeof(back), &back), 92);
    EXPECT_EQ(std::memcmp(&lf, &back, sizeof(LOGFONTW)), 0);
  }
}

TEST(Font, EmptyFaceWithFixedPitchGivesTheDesktopsFixedFont) {
  // A negative height is the character height in pixels, so -13 must come out as a pixel size of
  // 13.
  const LOGFONTW lf = Describe(-13, FW_NORMAL, 0, FIXED_PITCH | FF_DONTCARE, u"");
  CFont font;
  ASSERT_TRUE(font.CreateFontIndirectW(&lf));
  CDialog host(IDD_LAYER_TEST);
  RunModal(host, [&] {
    CWnd* edit = host.GetDlgItem(IDC_LAYER_EDIT);
    edit->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font.GetSafeHfont()), TRUE);
    const QFont f = AfxGetWidget(edit)->font();
    EXPECT_EQ(f.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    EXPECT_EQ(f.pixelSize(), 13);
    const QFontMetrics fm(f);
    // Equal widths for a narrow and a wide letter show that the font in use really is fixed,
    // beyond its family name.
    EXPECT_EQ(fm.horizontalAdvance('i'), fm.horizontalAdvance('W'));
    EXPECT_EQ(edit->SendMessage(WM_GETFONT), reinterpret_cast<LRESULT>(font.GetSafeHfont()));
  });
}

TEST(Font, AnEmptyFontOnABoxGivesTheDefaultFont) {
  // No font was created in it, so its handle is null, and WM_SETFONT with null asks for the
  // default font.
  CFont empty;
  CDialog host(IDD_LAYER_TEST);
  RunModal(host, [&] {
    CWnd* edit = host.GetDlgItem(IDC_LAYER_EDIT);
    edit->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(empty.GetSafeHfont()), TRUE);
    EXPECT_EQ(edit->SendMessage(WM_GETFONT), 0);
    EXPECT_EQ(AfxGetWidget(edit)->font().family(), QGuiApplication::font().family());
    EXPECT_EQ(AfxGetWidget(edit)->font().pointSizeF(), QGuiApplication::font().pointSizeF());
  });
}

TEST(Font, DeletedOrForeignHandlesDescribeNothing) {
  const LOGFONTW lf = Describe(-11, FW_NORMAL, 0, DEFAULT_PITCH, u"DejaVu Sans");
  CFont font;
  ASSERT_TRUE(font.CreateFontIndirectW(&lf));
  // Kept aside before the deletion, so that the stale handle can still be passed to GetObjectW.
  HFONT h = font.GetSafeHfont();
  EXPECT_TRUE(font.DeleteObject());
  LOGFONTW back{};
  EXPECT_EQ(::GetObjectW(h, sizeof(back), &back), 0);
  // The address of something that was not created as a font must be turned down like a deleted
  // handle.
  int notAFont = 0;
  EXPECT_EQ(::GetObjectW(&notAFont, sizeof(back), &back), 0);
  EXPECT_FALSE(font.DeleteObject());
}

TEST(Resources, StringsAndMetrics) {
  CString s;
  EXPECT_TRUE(s.LoadString(IDS_LAYER_TEST));
  EXPECT_EQ(s, u"A string from the table.");
  // A failed load also clears the string, which still held the text loaded before.
  EXPECT_FALSE(s.LoadString(12345));
  EXPECT_TRUE(s.IsEmpty());
  WCHAR buf[6];
  // Room for six units holds five and the terminator; the count returned leaves the terminator
  // out.
  EXPECT_EQ(LoadStringW(AfxGetResourceHandle(), IDS_LAYER_TEST, buf, 6), 5);
  EXPECT_EQ(std::u16string(buf), u"A str");
  EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
  EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);
  EXPECT_EQ(LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(4321)), nullptr);
  INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  EXPECT_TRUE(InitCommonControlsEx(&icc));
}

struct BoxCase {
  UINT type;
  QMessageBox::Icon icon;
  Qt::WindowModality modality;
};

// The name this program file is run under: the test runs once more as a copy named with dots
// (ui_gdi_test-2.2), which no extension may be cut from.
QString ExpectedAppName() {
  const char* name = std::getenv("VELLUM_TEST_PROGRAM_NAME");
  return QString::fromUtf8(name != nullptr ? name : "ui_gdi_test");
}

TEST(MessageBox, CaptionIsTheExecutableNameAndOkAloneWarns) {
  CWinApp app;
  // MB_OK carries no icon bits and still has to show the warning icon. MB_SYSTEMMODAL changes
  // nothing in the modality expected here.
  const BoxCase cases[] = {
      {MB_OK, QMessageBox::Warning, Qt::ApplicationModal},
      {MB_ICONSTOP, QMessageBox::Critical, Qt::ApplicationModal},
      {MB_ICONWARNING | MB_SYSTEMMODAL, QMessageBox::Warning, Qt::ApplicationModal},
      {MB_ICONINFORMATION, QMessageBox::Information, Qt::ApplicationModal}};
  for (const BoxCase& c : cases) {
    // Set up before the call, because AfxMessageBox returns only after the box has been answered.
    auto seen = AnswerNextMessageBox();
    EXPECT_EQ(AfxMessageBox(u"Hello.", c.type), IDOK);
    ASSERT_TRUE(seen->seen);
    EXPECT_EQ(seen->text, "Hello.");
    EXPECT_EQ(seen->icon, c.icon) << c.type;
    EXPECT_EQ(seen->modality, c.modality);
    EXPECT_EQ(seen->caption, ExpectedAppName());
  }
  EXPECT_EQ(AfxToQString(AfxGetAppName()), ExpectedAppName());
  auto seen = AnswerNextMessageBox();
  // Given a number instead of a text, the call takes the message from the string table.
  AfxMessageBox(IDS_LAYER_TEST, MB_OK);
  ASSERT_TRUE(seen->seen);
  EXPECT_EQ(seen->text, "A string from the table.");
}

// Narrow texts are in the global locale's code set, whatever the calling thread uses.
TEST(NarrowText, ControlTextsConvertThroughTheGlobalLocalesCodeSet) {
  // The first text is 8 UTF-16 units and 11 bytes in UTF-8: the accented letter takes two bytes
  // and the last character, a surrogate pair, four. The "C" code set has no accented letter, so a
  // question mark replaces it.
  const struct {
    const char* locale;
    std::u16string wide;
    std::string narrow;
  } cases[] = {{"C.UTF-8", u"h\u00e9llo \U0001F600", "h\xc3\xa9llo \xf0\x9f\x98\x80"},
               {"C", u"h\u00e9llo", "h?llo"},
               {"C.UTF-8", u"", ""}};
  // Copied into a string, because later setlocale calls may overwrite the buffer returned here.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  CDialog host(IDD_LAYER_TEST);
  RunModal(host, [&] {
    for (const auto& c : cases) {
      ASSERT_NE(std::setlocale(LC_ALL, c.locale), nullptr) << c.locale;
      host.SetDlgItemTextW(IDC_LAYER_EDIT, c.wide.c_str());
      char buf[64];
      EXPECT_EQ(host.GetDlgItemTextA(IDC_LAYER_EDIT, buf, sizeof buf), c.narrow.size()) << c.locale;
      EXPECT_EQ(std::string(buf), c.narrow) << c.locale;
      // The length is counted in bytes of the converted text, not in the units the control holds.
      EXPECT_EQ(host.GetDlgItem(IDC_LAYER_EDIT)->GetWindowTextLengthA(),
                static_cast<int>(c.narrow.size()));
    }
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    EXPECT_TRUE(host.SetDlgItemTextA(IDC_LAYER_EDIT, "na\xc3\xafve"));
    CString back;
    host.GetDlgItemText(IDC_LAYER_EDIT, back);
    EXPECT_EQ(back, u"na\u00efve");
    // The full text would need six bytes and a terminator. After "na" one byte is free beside the
    // terminator, too few for the two-byte letter, so the result is 2.
    char small[4];
    // Whole characters only: the two-byte character that does not fit stays out.
    EXPECT_EQ(host.GetDlgItemTextA(IDC_LAYER_EDIT, small, sizeof small), 2u);
    EXPECT_EQ(std::string(small), "na");
  });
  // The locale belongs to the whole process, so later tests would otherwise run under the one set
  // here.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(Dialog, AMissingTemplateRunsNothingAndReturnsMinusOne) {
  // No template has this id, so DoModal returns without a window ever being left behind.
  CDialog dlg(4242);
  EXPECT_EQ(dlg.DoModal(), -1);
  EXPECT_EQ(AfxGetWidget(&dlg), nullptr);
}

TEST(Ole, InitialisesWithADisplayAndFailsOnRequest) {
  EXPECT_TRUE(AfxOleInit());
  // The request stays in force until it is withdrawn, so it is cleared below; the last check shows
  // that a failure does not stick.
  AfxTestSetOleInitFailure(true);
  EXPECT_FALSE(AfxOleInit());
  AfxTestSetOleInitFailure(false);
  EXPECT_TRUE(AfxOleInit());
}

}  // namespace

}  // namespace vellum::test

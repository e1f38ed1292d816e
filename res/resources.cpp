// The program's resources as data, registered with the framework at static initialisation.
#include "platform/ui/dlgtemplate.h"
#include "res/resource.h"

namespace {

// Describes two dialogs, two strings and an icon as constant tables and passes them to the
// framework in one call while static initialisation runs. The item arrays feed kDialogs, which
// kModule joins with the string and icon tables. Rows are found later by identifier, so a row and
// its constant must change together. The tables have static storage, so the pointers kept in the
// module stay valid for the whole run.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kBox = kChild | ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP;

// Row order carries meaning: a label stands right before the box its mnemonic leads to, and
// WS_GROUP on Unicode and then on To Base64 bounds the radio group to the two form buttons.
constexpr AfxDialogItem kConversionItems[] = {
    {AfxControlClass::Static, IDC_STATIC, u"Te&xt:", 7, 7, 18, 8, kChild | SS_LEFT | WS_GROUP},
    {AfxControlClass::Edit, IDC_TEXT, u"", 7, 18, 370, 91, kBox},
    {AfxControlClass::Button, IDC_UNICODE, u"&Unicode", 390, 60, 41, 10,
     kChild | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP},
    {AfxControlClass::Button, IDC_ANSI_MBCS, u"&ANSI/MBCS", 390, 74, 53, 10,
     kChild | BS_AUTORADIOBUTTON},
    {AfxControlClass::Button, IDC_TO_BASE64, u"&To Base64", 386, 96, 50, 14,
     kChild | BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP},
    {AfxControlClass::Static, IDC_STATIC, u"&Base 64 string:", 7, 112, 49, 8,
     kChild | SS_LEFT | WS_GROUP},
    {AfxControlClass::Edit, IDC_BASE64, u"", 7, 125, 370, 91, kBox},
    {AfxControlClass::Button, IDC_FROM_BASE64, u"&From Base64", 386, 124, 50, 14,
     kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {AfxControlClass::Button, IDC_BINARY_DISPLAY, u"Binary &Display", 386, 142, 64, 20,
     kChild | BS_AUTOCHECKBOX | BS_MULTILINE | WS_TABSTOP},
    {AfxControlClass::Button, IDCANCEL, u"Close", 400, 200, 50, 16,
     kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {AfxControlClass::Static, IDC_TEXT_LENGTH, u"length", 386, 18, 21, 8,
     kChild | SS_RIGHT | WS_GROUP},
    {AfxControlClass::Static, IDC_STATIC, u"bytes", 418, 18, 19, 8, kChild | SS_LEFT | WS_GROUP},
    {AfxControlClass::Static, IDC_BASE64_LENGTH, u"length", 386, 170, 21, 8,
     kChild | SS_RIGHT | WS_GROUP},
    {AfxControlClass::Static, IDC_STATIC, u"bytes", 418, 170, 19, 8, kChild | SS_LEFT | WS_GROUP},
    {AfxControlClass::Button, IDC_STATIC, u"Treat text as:", 384, 48, 67, 42, kChild | BS_GROUPBOX},
};

// SS_NOPREFIX keeps an ampersand in the version text from turning into a mnemonic. VELLUM_VERSION
// has to be a string literal, since it is joined to the one before it.
constexpr AfxDialogItem kAboutItems[] = {
    {AfxControlClass::Static, IDC_STATIC, u"", 7, 7, 20, 20, kChild | SS_ICON, 0, IDI_APP_ICON},
    {AfxControlClass::Static, IDC_STATIC, u"Vellum Version " VELLUM_VERSION, 40, 10, 119, 8,
     kChild | SS_LEFT | SS_NOPREFIX | WS_GROUP},
    {AfxControlClass::Static, IDC_STATIC, u"Free software, provided as is.", 40, 25, 119, 8,
     kChild | SS_LEFT | WS_GROUP},
    {AfxControlClass::Button, IDOK, u"OK", 178, 7, 50, 16,
     kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
};

constexpr AfxDialogTemplate kDialogs[] = {
    {IDD_ABOUT_DIALOG, true, 0x0409,
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT, 0, 0, 0, 235, 55,
     u"About Vellum", 8, u"MS Shell Dlg", FW_DONTCARE, 0, DEFAULT_CHARSET, kAboutItems},
    {IDD_CONVERSION_DIALOG, false, 0x0409,
     WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT |
         DS_FIXEDSYS,
     WS_EX_APPWINDOW, 0, 0, 457, 223, u"Base 64 Conversion", 8, u"MS Shell Dlg", FW_DONTCARE, 0,
     DEFAULT_CHARSET, kConversionItems},
};

// Strings and dialogs are separate tables, so IDS_OLE_INIT_FAILED and IDD_ABOUT_DIALOG can both be
// 100.
constexpr AfxStringResource kStrings[] = {
    {IDS_OLE_INIT_FAILED,
     u"OLE initialization failed: the program cannot start its user interface."},
    {IDS_ABOUT_MENU, u"&About Vellum..."},
};

constexpr const char* kAppIconImages[] = {
    ":/icons/vellum-16.png",
    ":/icons/vellum-32.png",
    ":/icons/vellum-48.png",
    ":/icons/vellum-256.png",
};

constexpr AfxIconResource kIcons[] = {
    {IDI_APP_ICON, kAppIconImages},
};

constexpr AfxResourceModule kModule = {kDialogs, kStrings, kIcons};

// The comma expression exists for its call; the value true merely gives the constant something to
// hold. kModule is constant-initialised, so it is complete whenever this runs.
[[maybe_unused]] const bool kRegistered = (AfxRegisterResourceModule(&kModule), true);

}  // namespace

// Resource identifiers of the program: dialog templates, controls, strings, icons, menu commands.
#pragma once

inline constexpr unsigned IDD_ABOUT_DIALOG = 100;
inline constexpr unsigned IDD_CONVERSION_DIALOG = 102;

inline constexpr unsigned IDI_APP_ICON = 129;

inline constexpr unsigned IDS_OLE_INIT_FAILED = 100;
inline constexpr unsigned IDS_ABOUT_MENU = 101;

// Window-menu command of the About box; the system ignores its low four bits.
inline constexpr unsigned IDM_ABOUT = 0x0010;

inline constexpr int IDC_TEXT = 1000;
inline constexpr int IDC_BASE64 = 1001;
inline constexpr int IDC_TO_BASE64 = 1002;
inline constexpr int IDC_FROM_BASE64 = 1003;
inline constexpr int IDC_UNICODE = 1004;
inline constexpr int IDC_ANSI_MBCS = 1005;
inline constexpr int IDC_BINARY_DISPLAY = 1006;
inline constexpr int IDC_TEXT_LENGTH = 1007;
inline constexpr int IDC_BASE64_LENGTH = 1008;
inline constexpr int IDC_STATIC = -1;

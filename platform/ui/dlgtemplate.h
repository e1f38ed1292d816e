// Resources as data: dialog templates, the string table and icons. The program's resources
// register themselves with the layer at static initialisation; lookups search every registered
// module. No Qt here.
#pragma once

#include <span>

#include "platform/ui/winuser.h"

enum class AfxControlClass : BYTE { Button, Edit, Static };

// One control of a dialog template. Coordinates are dialog units.
struct AfxDialogItem {
  AfxControlClass wndClass;
  int id;  // -1 for a control the code never addresses
  LPCWSTR text;
  short x, y, cx, cy;
  DWORD style;  // WS_CHILD | WS_VISIBLE are implied
  DWORD exStyle = 0;
  WORD imageId = 0;  // the icon resource of an SS_ICON static
};

struct AfxDialogTemplate {
  UINT id;
  bool extended;  // an extended template
  WORD language;
  DWORD style;
  DWORD exStyle;
  short x, y, cx, cy;
  LPCWSTR caption;
  WORD pointSize;  // DS_SETFONT
  LPCWSTR faceName;
  LONG weight;
  BYTE italic;
  BYTE charSet;
  std::span<const AfxDialogItem> items;
};

struct AfxStringResource {
  UINT id;
  LPCWSTR text;
};

struct AfxIconResource {
  WORD id;
  std::span<const char* const> images;  // Qt resource paths of the icon's images, any order
};

struct AfxResourceModule {
  std::span<const AfxDialogTemplate> dialogs;
  std::span<const AfxStringResource> strings;
  std::span<const AfxIconResource> icons;
};

// `module` must outlive every lookup (static data).
void AfxRegisterResourceModule(const AfxResourceModule* module);
void AfxUnregisterResourceModule(const AfxResourceModule* module);

const AfxDialogTemplate* AfxFindDialogTemplate(UINT id);
LPCWSTR AfxFindString(UINT id);  // nullptr when there is no such string
const AfxIconResource* AfxFindIcon(WORD id);

// The face name of the shell dialog font, which the layer maps to the desktop's general font.
inline constexpr const WCHAR* kAfxShellDlgFace = u"MS Shell Dlg";

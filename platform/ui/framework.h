// The dialog framework layer, for the program's own code.
#pragma once

#include "platform/ui/cstring.h"
#include "platform/ui/dlgtemplate.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/msgmap.h"
#include "platform/ui/winapp.h"
#include "platform/ui/winuser.h"
#include "platform/ui/wnd.h"

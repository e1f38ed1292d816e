// Test hooks of the dialog framework layer. The program never calls these; tests use them to
// observe the layer and to reach states a headless display cannot produce.
#pragma once

#include <functional>
#include <optional>

#include "platform/ui/wnd.h"

// Makes AfxOleInit fail, as it does when the display connection does not work.
void AfxTestSetOleInitFailure(bool fail);

// Called for every message that enters a window procedure, before the map is searched.
using AfxDispatchObserver =
    std::function<void(CWnd* pWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)>;
void AfxTestSetDispatchObserver(AfxDispatchObserver observer);

// Called for every DrawIcon, with its arguments, whether or not the icon can be drawn.
using AfxDrawIconObserver = std::function<void(HDC hDC, int x, int y, HICON hIcon)>;
void AfxTestSetDrawIconObserver(AfxDrawIconObserver observer);

// Makes IsIconic and GetClientRect of `pWnd` report these values instead of the widget's;
// std::nullopt restores the real value.
void AfxTestOverrideWindowState(CWnd* pWnd, std::optional<BOOL> iconic,
                                std::optional<RECT> clientRect);

/*
 * Keeps a registry of resource modules and looks up dialog templates, strings and icons in it by
 * id. Modules are searched in registration order, so the earliest registered one wins when two
 * share an id. The registry holds bare pointers, so a module must outlive its registration.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/dlgtemplate.h"

namespace {

// Created on first use, so a module may register from a static constructor in another source file.
std::vector<const AfxResourceModule*>& Modules() {
  static std::vector<const AfxResourceModule*> modules;
  return modules;
}

HINSTANCE__* const kInstance = nullptr;

}  // namespace

void AfxRegisterResourceModule(const AfxResourceModule* module) {
  auto& m = Modules();
  if (std::find(m.begin(), m.end(), module) == m.end()) m.push_back(module);
}

void AfxUnregisterResourceModule(const AfxResourceModule* module) {
  auto& m = Modules();
  m.erase(std::remove(m.begin(), m.end(), module), m.end());
}

const AfxDialogTemplate* AfxFindDialogTemplate(UINT id) {
  for (const AfxResourceModule* m : Modules())
    for (const AfxDialogTemplate& t : m->dialogs)
      if (t.id == id) return &t;
  return nullptr;
}

LPCWSTR AfxFindString(UINT id) {
  for (const AfxResourceModule* m : Modules())
    for (const AfxStringResource& s : m->strings)
      if (s.id == id) return s.text;
  return nullptr;
}

const AfxIconResource* AfxFindIcon(WORD id) {
  for (const AfxResourceModule* m : Modules())
    for (const AfxIconResource& i : m->icons)
      if (i.id == id) return &i;
  return nullptr;
}

HINSTANCE AfxGetInstanceHandle() { return kInstance; }
HINSTANCE AfxGetResourceHandle() { return kInstance; }

// Copies at most cchBufferMax - 1 characters and a terminator: "abcdef" into a buffer of 4 gives
// "abc" and returns 3.
int LoadStringW(HINSTANCE, UINT uID, LPWSTR buffer, int cchBufferMax) {
  LPCWSTR text = AfxFindString(uID);
  if (text == nullptr || buffer == nullptr || cchBufferMax <= 0) return 0;
  const std::u16string_view s(text);
  const int n =
      static_cast<int>(std::min<std::size_t>(s.size(), static_cast<std::size_t>(cchBufferMax - 1)));
  std::copy_n(s.data(), n, buffer);
  buffer[n] = 0;
  return n;
}

// Computes a * b / c in 64 bits, rounding halves away from zero: 5, 3, 2 gives (15 + 1) / 2 = 8,
// and -5 gives -8. A zero divisor or a result outside int returns -1, which is also a possible
// true result.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const long long p = static_cast<long long>(a) * b;
  const long long half = (c > 0 ? c : -c) / 2;
  const bool negative = (p < 0) != (c < 0);
  const long long q = ((p < 0 ? -p : p) + half) / (c < 0 ? -static_cast<long long>(c) : c);
  const long long r = negative ? -q : q;
  if (r > 0x7FFFFFFF || r < -0x7FFFFFFF - 1) return -1;
  return static_cast<int>(r);
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
  return picce != nullptr && picce->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}

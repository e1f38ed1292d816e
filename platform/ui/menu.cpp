/*
 * Fills the window menu's item list; a separator drops its id and text, and an item needs text.
 */
#include "platform/ui/menu.h"

BOOL CMenu::AppendMenuW(UINT nFlags, UINT_PTR nIDNewItem, LPCWSTR lpszNewItem) {
  if ((nFlags & MF_SEPARATOR) != 0) {
    m_items.push_back(Item{nFlags, 0, {}});
    return TRUE;
  }
  if (lpszNewItem == nullptr) return FALSE;
  m_items.push_back(Item{nFlags, nIDNewItem, std::u16string(lpszNewItem)});
  return TRUE;
}

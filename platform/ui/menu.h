// The window menu (system menu) of a dialog: the system's items and the ones the program appends.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/winuser.h"

class CMenu {
 public:
  struct Item {
    UINT nFlags;
    UINT_PTR nID;
    std::u16string text;  // '&' marks the mnemonic; a tab separates the shortcut text
  };

  CMenu() = default;
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  // MF_SEPARATOR appends a separator (id and text ignored); MF_STRING an item with `lpszNewItem`.
  BOOL AppendMenuW(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCWSTR lpszNewItem = nullptr);
  BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCWSTR lpszNewItem = nullptr) {
    return AppendMenuW(nFlags, nIDNewItem, lpszNewItem);
  }
  UINT GetMenuItemCount() const { return static_cast<UINT>(m_items.size()); }
  const std::vector<Item>& GetItems() const { return m_items; }

 private:
  std::vector<Item> m_items;
};

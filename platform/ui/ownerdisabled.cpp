/*
 * Saves the top-level window's focus widget and palette before disabling it; the destructor
 * restores them unless the window is gone.
 */
#include <QPalette>
#include <QWidget>

#include "platform/ui/internal.h"

AfxOwnerDisabled::AfxOwnerDisabled(QWidget* owner, QWidget* modal) {
  // m_owner stays null here, so the destructor leaves a window disabled by someone else alone.
  if (owner == nullptr || !owner->isEnabled()) return;
  owner = owner->window();
  m_owner = owner;
  // Read before setEnabled(false), which takes the focus away.
  m_focus = owner->focusWidget();
  m_ownPalette = owner->testAttribute(Qt::WA_SetPalette);
  m_palette = owner->palette();
  QPalette unchanged = m_palette;
  for (int role = 0; role < QPalette::NColorRoles; ++role) {
    const auto r = static_cast<QPalette::ColorRole>(role);
    unchanged.setBrush(QPalette::Disabled, r, m_palette.brush(QPalette::Inactive, r));
  }
  owner->setPalette(unchanged);
  owner->setEnabled(false);
  // A window may be enabled inside a disabled one.
  if (modal != nullptr && modal->isWindow()) modal->setEnabled(true);
}

AfxOwnerDisabled::~AfxOwnerDisabled() {
  if (!m_owner) return;
  m_owner->setEnabled(true);
  m_owner->setPalette(m_palette);
  // setPalette sets this flag even for a window that had no palette of its own.
  if (!m_ownPalette) m_owner->setAttribute(Qt::WA_SetPalette, false);
  if (m_focus && m_focus->window() == m_owner) m_focus->setFocus(Qt::ActiveWindowFocusReason);
}

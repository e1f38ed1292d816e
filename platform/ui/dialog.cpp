#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <optional>

#include "platform/ui/editbox/editbox.h"
#include "platform/ui/internal.h"

namespace {

// Windows' dialog base units of a font: the average width of the 52 letters, rounded, and the
// character height.
std::pair<int, int> BaseUnits(const QFont& font) {
  const QFontMetrics fm(font);
  const int cx =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Dividing by 26 gives twice the average width, so adding 1 before halving rounds to nearest: an
  // advance of 390 gives 15, then 16 / 2 = 8 for an average of 7.5.
  return {(cx / 26 + 1) / 2, fm.height()};
}

}  // namespace

void AfxStaticText::SetHome(const QRect& home, int leftLimit) {
  m_home = home;
  // The limit may not lie right of the home position, or the clamp in Fit would get an upper bound
  // below its lower one.
  m_leftLimit = std::min(leftLimit, home.x());
  Fit();
}

// Keeps the right edge fixed and widens leftward, then squeezes what still does not fit. With a
// home at x 100, 50 wide, a limit of 80 and a text of 90, the width becomes 70, x becomes 80 and
// the squeeze 70 / 90. Until SetHome has given a position, nothing moves.
void AfxStaticText::Fit() {
  if (m_home.isNull()) return;
  const int right = m_home.x() + m_home.width();
  const int need = fontMetrics().horizontalAdvance(text());
  const int width = std::clamp(need, m_home.width(), right - m_leftLimit);
  setGeometry(right - width, m_home.y(), width, m_home.height());
  m_squeeze = need > width ? static_cast<double>(width) / need : 1.0;
  update();
}

void AfxStaticText::paintEvent(QPaintEvent* event) {
  if (m_squeeze == 1.0) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter p(this);
  p.setFont(font());
  p.setPen(palette().color(foregroundRole()));
  p.scale(m_squeeze, 1.0);
  // The rectangle is in unscaled units: dividing the width by the squeeze makes it cover the whole
  // widget once the painter has scaled it.
  p.drawText(QRectF(0, 0, width() / m_squeeze, height()), Qt::AlignRight | Qt::AlignTop, text());
}

void AfxStaticText::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) Fit();
}

AfxDialogWindow::AfxDialogWindow(CDialog* pDlg, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_pDlg(pDlg) {}

void AfxDialogWindow::paintEvent(QPaintEvent*) {
  AfxWndState& st = AfxLayer::State(m_pDlg);
  st.inPaint = true;
  AfxCallWndProc(m_pDlg, WM_PAINT, 0, 0);
  st.inPaint = false;
}

void AfxDialogWindow::closeEvent(QCloseEvent* event) {
  // The close box is the system's Close command; the dialog decides how it ends.
  event->ignore();
  if (!AfxLayer::DlgState(m_pDlg).ended) AfxCallWndProc(m_pDlg, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// Labels, group boxes and bare background count as the dialog's own surface and open the window
// menu. Over other controls the event is left unaccepted.
void AfxDialogWindow::contextMenuEvent(QContextMenuEvent* event) {
  QWidget* hit = childAt(event->pos());
  if (hit == nullptr || qobject_cast<QLabel*>(hit) != nullptr ||
      qobject_cast<QGroupBox*>(hit) != nullptr) {
    AfxLayer::ShowWindowMenu(m_pDlg, event->globalPos(),
                             event->reason() != QContextMenuEvent::Mouse);
    event->accept();
  } else {
    event->ignore();
  }
}

// Qt's own focus order is bypassed: the move becomes a Tab or Backtab key press handed to the
// dialog's key filter, so one set of rules decides where the focus goes. Without a filter the
// focus stays put.
bool AfxDialogWindow::focusNextPrevChild(bool next) {
  QKeyEvent k(QEvent::KeyPress, next ? Qt::Key_Tab : Qt::Key_Backtab, Qt::NoModifier);
  auto* filter = AfxLayer::DlgState(m_pDlg).pKeyFilter;
  QWidget* from = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : this;
  return filter != nullptr && filter->eventFilter(from, &k);
}

void AfxLayer::ShowWindowMenu(CDialog* pDlg, QPoint globalPos, bool byKeyboard) {
  CMenu* pMenu = pDlg->GetSystemMenu(FALSE);
  QWidget* w = AfxGetWidget(pDlg);
  if (pMenu == nullptr || w == nullptr) return;
  QMenu menu(w);
  menu.setObjectName(QStringLiteral("AfxWindowMenu"));
  const bool minimized = pDlg->IsIconic() != FALSE;
  for (const CMenu::Item& item : pMenu->GetItems()) {
    if ((item.nFlags & MF_SEPARATOR) != 0) {
      menu.addSeparator();
      continue;
    }
    QAction* a = menu.addAction(AfxToQString(item.text));
    a->setData(QVariant::fromValue<qulonglong>(item.nID));
    bool enabled = (item.nFlags & (MF_GRAYED | MF_DISABLED)) == 0;
    if (item.nID == SC_RESTORE) enabled = enabled && minimized;
    if (item.nID == SC_MINIMIZE) enabled = enabled && !minimized;
    if (item.nID == SC_MOVE) enabled = enabled && !minimized && AfxCanMoveByKeyboard(w);
    a->setEnabled(enabled);
  }
  if (byKeyboard) {
    // Opened from the keyboard, the menu starts on its first item, which assistive tools then
    // announce. The item is made current by a Down key once the menu shows, as the user would:
    // the menu then has the keyboard, and gives it back to the dialog's focus widget when it
    // closes, so that a screen reader follows the focus back there (made current by the program
    // instead, the closed menu's item stayed the screen reader's focus).
    QTimer::singleShot(0, &menu, [&menu] {
      QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
      QCoreApplication::sendEvent(&menu, &down);
    });
  }
  QAction* chosen = menu.exec(globalPos);
  if (chosen != nullptr && !AfxLayer::DlgState(pDlg).ended)
    AfxCallWndProc(pDlg, WM_SYSCOMMAND, static_cast<WPARAM>(chosen->data().toULongLong()), 0);
}

// Joins the texts of the labels that describe pBox in reading order, top to bottom and then left
// to right by template position, whatever their order in the template. Controls and template items
// share the same index, which pairs each label with its coordinates.
void AfxLayer::UpdateDescription(const CWnd* pBox) {
  const AfxDialogState& ds = DlgState(State(pBox).pOwner);
  std::vector<std::pair<const AfxDialogItem*, const CWnd*>> parts;
  for (std::size_t i = 0; i < ds.controls.size(); ++i)
    if (State(ds.controls[i].get()).pDescribes == pBox)
      parts.emplace_back(&ds.pTemplate->items[i], ds.controls[i].get());
  std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) {
    return std::pair(a.first->y, a.first->x) < std::pair(b.first->y, b.first->x);
  });
  QStringList texts;
  for (const auto& [item, c] : parts) texts << static_cast<QLabel*>(AfxGetWidget(c))->text();
  // Qt tells assistive tools of a change, and only of a real one.
  AfxGetWidget(pBox)->setAccessibleDescription(texts.join(u' '));
}

void AfxLayer::OnDialogWindowDestroyed(CDialog* pDlg) {
  CWinApp* pApp = AfxGetApp();
  if (pApp != nullptr && pApp->m_pMainWnd == pDlg) pApp->m_pMainWnd = nullptr;
}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

// The state is still there only if DoModal did not reach its end, as when an exception passed
// through it. The teardown follows the same order as there: filter, window, control objects, font.
CDialog::~CDialog() {
  if (m_pDlgState) {
    QWidget* w = AfxGetWidget(this);
    delete m_pDlgState->pKeyFilter;
    AfxLayer::SetWidget(this, nullptr);
    delete w;
    m_pDlgState->controls.clear();
    DeleteObject(m_pDlgState->hDialogFont);
  }
}

// clang-format off
BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()
// clang-format on

void CDialog::EnableActiveAccessibility() { m_bActiveAccessibility = true; }

BOOL CDialog::OnInitDialog() { return TRUE; }

void CDialog::OnOK() { EndDialog(IDOK); }

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// The first call decides the result and later ones do nothing. During WM_INITDIALOG there is no
// loop to exit yet; the flag alone then makes DoModal skip showing the window.
void CDialog::EndDialog(int nResult) {
  if (!m_pDlgState || m_pDlgState->ended) return;
  m_pDlgState->ended = true;
  m_pDlgState->nResult = nResult;
  if (AfxGetWidget(this) != nullptr) AfxGetWidget(this)->hide();
  if (m_pDlgState->pLoop != nullptr) m_pDlgState->pLoop->exit(0);
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode) {
  if (CWnd::OnCmdMsg(nID, nCode)) return TRUE;
  // Commands the dialog does not handle go on to the application object.
  if (nCode != 0 || nID >= 0xF000) return FALSE;
  CWinApp* pApp = AfxGetApp();
  return pApp != nullptr ? pApp->OnCmdMsg(nID, nCode) : FALSE;
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog();
    case WM_SYSCOMMAND: {
      QWidget* w = AfxGetWidget(this);
      // Windows uses the low four bits of a system command for its own purposes, so 0xF012 must
      // still match SC_MOVE, 0xF010.
      switch (static_cast<UINT>(wParam) & 0xFFF0) {
        case SC_MINIMIZE:
          if (w != nullptr && (AfxLayer::State(this).style & WS_MINIMIZEBOX) != 0)
            w->showMinimized();
          return 0;
        case SC_RESTORE:
          if (w != nullptr) w->showNormal();
          return 0;
        case SC_CLOSE:
          SendMessage(WM_CLOSE);
          return 0;
        case SC_MOVE:
          if (w != nullptr) AfxStartKeyboardMove(w);
          return 0;
        case SC_KEYMENU:
          if (w != nullptr) AfxLayer::ShowWindowMenu(this, w->mapToGlobal(QPoint(0, 0)), true);
          return 0;
        default:
          return 0;
      }
    }
    case WM_CLOSE: {
      // Closing acts as a press of the Cancel button: a disabled one blocks it, and a dialog
      // without one still gets the command, with a null control handle.
      CWnd* cancel = GetDlgItem(IDCANCEL);
      if (cancel == nullptr || AfxGetWidget(cancel)->isEnabled())
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                    reinterpret_cast<LPARAM>(cancel != nullptr ? cancel->GetSafeHwnd() : nullptr));
      return 0;
    }
    case WM_DESTROY:
      AfxLayer::OnDialogWindowDestroyed(this);
      return 0;
    default:
      return CWnd::DefWindowProc(message, wParam, lParam);
  }
}

INT_PTR CDialog::DoModal() {
  const AfxDialogTemplate* t = AfxFindDialogTemplate(m_nIDTemplate);
  if (t == nullptr || QApplication::instance() == nullptr || m_pDlgState) return -1;
  // As a dialog that cannot be created: no window, no WM_INITDIALOG.
  if (!AfxCheckTemplateStyles(*t)) return -1;
  AfxInstallAccessibleFactory();
  m_pDlgState = std::make_unique<AfxDialogState>();
  AfxDialogState& ds = *m_pDlgState;
  ds.pTemplate = t;
  AfxWndState& st = AfxLayer::State(this);
  st.kind = AfxControlKind::Dialog;
  st.style = t->style;

  CWnd* pOwner = m_pParentWnd != nullptr ? m_pParentWnd : AfxGetMainWnd();
  if (pOwner == this) pOwner = nullptr;
  QWidget* ownerWidget = pOwner != nullptr ? AfxGetWidget(pOwner) : nullptr;
  // A dialog with an owner is a dialog window transient for it: window managers keep it above its
  // owner, give it no task-bar entry and no buttons but the ones asked for. Neither kind has a
  // maximize button; the size is fixed.
  Qt::WindowFlags flags = (ownerWidget != nullptr ? Qt::Dialog : Qt::Window) |
                          Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if ((t->style & WS_SYSMENU) != 0) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if ((t->style & WS_MINIMIZEBOX) != 0) flags |= Qt::WindowMinimizeButtonHint;
  auto* w = new AfxDialogWindow(this, ownerWidget, flags);
  AfxLayer::SetWidget(this, w);
  w->setWindowModality(Qt::ApplicationModal);
  if (ownerWidget != nullptr) {
    w->winId();
    w->windowHandle()->setTransientParent(ownerWidget->window()->windowHandle());
  }

  const LOGFONTW lf = AfxDialogLogFont(*t);
  ds.hDialogFont = CreateFontIndirectW(&lf);
  const QFont font = AfxFontFromHandle(ds.hDialogFont)->font;
  st.hFont = ds.hDialogFont;
  w->setFont(font);
  std::tie(ds.baseX, ds.baseY) = BaseUnits(font);
  w->setFixedSize(MulDiv(t->cx, ds.baseX, 4), MulDiv(t->cy, ds.baseY, 8));
  AfxLayer::SetControlText(this, t->caption != nullptr ? std::u16string_view(t->caption) : u"");

  AfxCreateControls(this, *t, font, ds.hDialogFont);
  if (m_bActiveAccessibility) AfxNameForAccessibility(this);

  QObject* filter = AfxNewDialogKeyFilter(this);
  ds.pKeyFilter = filter;
  qApp->installEventFilter(filter);

  const bool focusFirst = AfxCallWndProc(this, WM_INITDIALOG, 0, 0) != 0;

  // Centred over the owner, or in the work area of the screen, kept inside the work area.
  QScreen* screen =
      ownerWidget != nullptr ? ownerWidget->screen() : QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    const QRect area = screen->availableGeometry();
    const QRect over = ownerWidget != nullptr ? ownerWidget->frameGeometry() : area;
    QRect r(QPoint(0, 0), w->size());
    r.moveCenter(over.center());
    r.moveLeft(std::max(area.left(), std::min(r.left(), area.right() - r.width())));
    r.moveTop(std::max(area.top(), std::min(r.top(), area.bottom() - r.height())));
    w->move(r.topLeft());
  }

  std::optional<AfxOwnerDisabled> ownerDisabled;
  if (!ds.ended) {
    ownerDisabled.emplace(ownerWidget, w);
    w->show();
    w->activateWindow();
    if (focusFirst) {
      QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
      filter->eventFilter(w, &tab);
    }
    QEventLoop loop;
    ds.pLoop = &loop;
    if (!ds.ended) loop.exec(QEventLoop::DialogExec);
    ds.pLoop = nullptr;
  }

  w->hide();
  ownerDisabled.reset();
  // The owner takes the keyboard back when its modal dialog ends.
  if (ownerWidget != nullptr && ownerWidget->isVisible()) ownerWidget->activateWindow();
  AfxCallWndProc(this, WM_DESTROY, 0, 0);
  qApp->removeEventFilter(filter);
  delete filter;
  ds.pKeyFilter = nullptr;
  const int result = ds.nResult;
  // The widgets go first: nothing they still signal may reach a control object that is gone.
  AfxLayer::SetWidget(this, nullptr);
  delete w;
  ds.controls.clear();
  DeleteObject(ds.hDialogFont);
  st.hFont = nullptr;
  st.pSysMenu.reset();
  st.hIconBig = st.hIconSmall = nullptr;
  m_pDlgState.reset();
  return result;
}

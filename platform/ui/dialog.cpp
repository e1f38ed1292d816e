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

#include "platform/ui/editbox.h"
#include "platform/ui/internal.h"

namespace {

bool IsStaticKind(AfxControlKind k) {
  return k == AfxControlKind::Static || k == AfxControlKind::Icon || k == AfxControlKind::GroupBox;
}

// The mnemonic letter of a control text, upper-cased; 0 when there is none.
QChar MnemonicOf(std::u16string_view s) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] != u'&') continue;
    if (s[i + 1] == u'&') {
      ++i;
      continue;
    }
    return QChar(s[i + 1]).toUpper();
  }
  return QChar();
}

// Windows' dialog base units of a font: the average width of the 52 letters, rounded, and the
// character height.
std::pair<int, int> BaseUnits(const QFont& font) {
  const QFontMetrics fm(font);
  const int cx =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(cx / 26 + 1) / 2, fm.height()};
}

// The keyboard side of the dialog manager, on the keys that reach any widget of one dialog.
class AfxDialogKeyFilter : public QObject {
 public:
  explicit AfxDialogKeyFilter(CDialog* pDlg) : m_pDlg(pDlg) {}

  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return false;
    auto* w = qobject_cast<QWidget*>(o);
    QWidget* dlgw = AfxGetWidget(m_pDlg);
    if (w == nullptr || dlgw == nullptr || w->window() != dlgw) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    const bool perform = e->type() == QEvent::KeyPress;
    if (!Handle(AfxLayer::ControlOfWidget(m_pDlg, w), k, perform)) return false;
    e->accept();
    return true;
  }

 private:
  using Controls = std::vector<std::unique_ptr<CWnd>>;

  const Controls& Ctls() const { return AfxLayer::DlgState(m_pDlg).controls; }
  static AfxControlKind Kind(const CWnd* c) { return AfxLayer::State(c).kind; }
  static DWORD Style(const CWnd* c) { return AfxLayer::State(c).style; }

  int IndexOf(const CWnd* c) const {
    for (std::size_t i = 0; i < Ctls().size(); ++i)
      if (Ctls()[i].get() == c) return static_cast<int>(i);
    return -1;
  }

  bool Focusable(int i) const {
    const CWnd* c = Ctls()[static_cast<std::size_t>(i)].get();
    QWidget* w = AfxGetWidget(c);
    return !IsStaticKind(Kind(c)) && w != nullptr && w->isEnabled() &&
           w->isVisibleTo(AfxGetWidget(m_pDlg));
  }

  // The group of control i: from the control that starts it (WS_GROUP) to before the next one.
  std::pair<int, int> GroupOf(int i) const {
    int first = i;
    while (first > 0 && (Style(Ctls()[static_cast<std::size_t>(first)].get()) & WS_GROUP) == 0)
      --first;
    int last = i + 1;
    const int n = static_cast<int>(Ctls().size());
    while (last < n && (Style(Ctls()[static_cast<std::size_t>(last)].get()) & WS_GROUP) == 0)
      ++last;
    return {first, last};
  }

  // The control that takes the focus for tab stop i: in a group of radio buttons, the checked
  // one, or the stop itself when none is checked.
  int StopTarget(int i) const {
    if (Kind(Ctls()[static_cast<std::size_t>(i)].get()) != AfxControlKind::RadioButton) return i;
    const auto [first, last] = GroupOf(i);
    for (int j = first; j < last; ++j) {
      const CWnd* c = Ctls()[static_cast<std::size_t>(j)].get();
      if (Kind(c) == AfxControlKind::RadioButton && Focusable(j) &&
          static_cast<QAbstractButton*>(AfxGetWidget(c))->isChecked())
        return j;
    }
    return i;
  }

  int NextTabTarget(int current, bool forward) const {
    const int n = static_cast<int>(Ctls().size());
    int lo = current, hi = current;  // the span the current focus occupies
    if (current >= 0 &&
        Kind(Ctls()[static_cast<std::size_t>(current)].get()) == AfxControlKind::RadioButton) {
      const auto [first, last] = GroupOf(current);
      lo = first;
      hi = last - 1;
    }
    for (int step = 1; step <= n; ++step) {
      int i;
      if (current < 0) {
        i = forward ? step - 1 : n - step;
      } else {
        i = forward ? (hi + step) % n : ((lo - step) % n + n) % n;
      }
      if ((Style(Ctls()[static_cast<std::size_t>(i)].get()) & WS_TABSTOP) == 0 || !Focusable(i))
        continue;
      const int t = StopTarget(i);
      if (current >= 0 && t >= lo && t <= hi) continue;
      return t;
    }
    return -1;
  }

  void FocusControl(int i, Qt::FocusReason reason) {
    if (i < 0) return;
    AfxGetWidget(Ctls()[static_cast<std::size_t>(i)].get())->setFocus(reason);
  }

  void Click(int i) {
    CWnd* c = Ctls()[static_cast<std::size_t>(i)].get();
    static_cast<QAbstractButton*>(AfxGetWidget(c))->click();
  }

  void SendCommand(int id) {
    CWnd* c = AfxLayer::FindControl(m_pDlg, id);
    AfxCallWndProc(m_pDlg, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                   reinterpret_cast<LPARAM>(c != nullptr ? c->GetSafeHwnd() : nullptr));
  }

  int DefaultCommandId() const {
    for (const auto& c : Ctls())
      if (Kind(c.get()) == AfxControlKind::PushButton &&
          (Style(c.get()) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
        return c->GetDlgCtrlID();
    return IDOK;
  }

  // The control a mnemonic acts on, searching onward from the focus; -1 when none.
  int FindMnemonic(int current, QChar letter) const {
    const int n = static_cast<int>(Ctls().size());
    for (int step = 1; step <= n; ++step) {
      const int i = ((current < 0 ? -1 : current) + step + n) % n;
      const CWnd* c = Ctls()[static_cast<std::size_t>(i)].get();
      const AfxWndState& st = AfxLayer::State(c);
      if (st.kind == AfxControlKind::Icon || st.kind == AfxControlKind::Edit) continue;
      if (st.kind == AfxControlKind::Static && (st.style & SS_NOPREFIX) != 0) continue;
      QWidget* w = AfxGetWidget(c);
      if (w == nullptr || !w->isEnabled() || !w->isVisibleTo(AfxGetWidget(m_pDlg))) continue;
      if (MnemonicOf(st.text) == letter) return i;
    }
    return -1;
  }

  void ActOnMnemonic(int i) {
    const CWnd* c = Ctls()[static_cast<std::size_t>(i)].get();
    const AfxControlKind k = Kind(c);
    if (k == AfxControlKind::Static || k == AfxControlKind::GroupBox) {
      const int n = static_cast<int>(Ctls().size());
      for (int j = i + 1; j < n; ++j) {
        if (Focusable(j)) {
          const AfxControlKind kj = Kind(Ctls()[static_cast<std::size_t>(j)].get());
          if (kj == AfxControlKind::Edit) {
            FocusControl(j, Qt::ShortcutFocusReason);
          } else {
            ActOnMnemonic(j);
          }
          return;
        }
      }
      return;
    }
    FocusControl(i, Qt::ShortcutFocusReason);
    Click(i);
  }

  void MoveInGroup(int current, bool forward) {
    const auto [first, last] = GroupOf(current);
    const int size = last - first;
    for (int step = 1; step < size; ++step) {
      const int off = current - first;
      const int j = first + (forward ? (off + step) % size : ((off - step) % size + size) % size);
      if (!Focusable(j)) continue;
      FocusControl(j, Qt::TabFocusReason);
      if (Kind(Ctls()[static_cast<std::size_t>(j)].get()) == AfxControlKind::RadioButton) Click(j);
      return;
    }
  }

  bool Handle(CWnd* ctl, QKeyEvent* k, bool perform) {
    const Qt::KeyboardModifiers mods = k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                         Qt::AltModifier | Qt::MetaModifier);
    const int key = k->key();
    const int current = ctl != nullptr ? IndexOf(ctl) : -1;
    const AfxControlKind kind = ctl != nullptr ? Kind(ctl) : AfxControlKind::Dialog;
    const bool onButton = kind == AfxControlKind::PushButton || kind == AfxControlKind::CheckBox ||
                          kind == AfxControlKind::RadioButton;

    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) &&
        (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0) {
      const bool forward = key == Qt::Key_Tab && (mods & Qt::ShiftModifier) == 0;
      if (perform)
        FocusControl(NextTabTarget(current, forward),
                     forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
    if (key == Qt::Key_Escape && mods == 0) {
      if (perform) SendCommand(IDCANCEL);
      return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if ((mods & (Qt::AltModifier | Qt::MetaModifier)) != 0) return false;
      if (kind == AfxControlKind::Edit && (mods & Qt::ControlModifier) != 0) return false;
      if (perform) {
        if (kind == AfxControlKind::PushButton) {
          Click(current);
        } else {
          SendCommand(DefaultCommandId());
        }
      }
      return true;
    }
    if (key == Qt::Key_Space && mods == Qt::AltModifier) {
      if (perform) AfxCallWndProc(m_pDlg, WM_SYSCOMMAND, SC_KEYMENU, u' ');
      return true;
    }
    if (onButton && ((key == Qt::Key_F10 && mods == Qt::ShiftModifier) ||
                     (key == Qt::Key_Menu && mods == 0))) {
      // The context-menu keys on a control without a menu of its own open the window menu: a
      // way in by keyboard that window managers leave alone, unlike Alt+Space.
      if (perform) AfxCallWndProc(m_pDlg, WM_SYSCOMMAND, SC_KEYMENU, u' ');
      return true;
    }
    if (key == Qt::Key_F4 && mods == Qt::AltModifier) {
      // Reaches the program only where the window manager leaves it the key.
      if (perform) AfxCallWndProc(m_pDlg, WM_SYSCOMMAND, SC_CLOSE, 0);
      return true;
    }
    if (key == Qt::Key_F1 && mods == 0) {
      if (perform) AfxCallWndProc(m_pDlg, WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0);
      return true;
    }
    const bool letter =
        (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9);
    if (letter && (mods & Qt::AltModifier) != 0 &&
        (mods & (Qt::ControlModifier | Qt::MetaModifier)) == 0) {
      const int target = FindMnemonic(current, QChar(key));
      if (perform && target >= 0) ActOnMnemonic(target);
      return true;
    }
    if (letter && onButton && (mods & ~Qt::ShiftModifier) == 0) {
      const int target = FindMnemonic(current, QChar(key));
      if (target < 0) return false;
      if (perform) ActOnMnemonic(target);
      return true;
    }
    if (onButton && mods == 0 &&
        (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right)) {
      if (perform) MoveInGroup(current, key == Qt::Key_Down || key == Qt::Key_Right);
      return true;
    }
    return false;
  }

  CDialog* m_pDlg;
};

}  // namespace

void AfxStaticText::SetHome(const QRect& home, int leftLimit) {
  m_home = home;
  m_leftLimit = std::min(leftLimit, home.x());
  Fit();
}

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
    // announce; the item is made current once the menu shows, as a key press would make it.
    QTimer::singleShot(0, &menu, [&menu] {
      for (QAction* a : menu.actions()) {
        if (a->isSeparator() || !a->isEnabled()) continue;
        menu.setActiveAction(a);
        break;
      }
    });
  }
  QAction* chosen = menu.exec(globalPos);
  if (chosen != nullptr && !AfxLayer::DlgState(pDlg).ended)
    AfxCallWndProc(pDlg, WM_SYSCOMMAND, static_cast<WPARAM>(chosen->data().toULongLong()), 0);
}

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

namespace {

// Where a dialog's announcements come from: a notification that takes no room on screen. Qt 6.4
// has no announcement of its own; screen readers speak a notification when it shows.
class AfxAnnouncer : public QWidget {
 public:
  explicit AfxAnnouncer(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 0, 0);
  }
  QString text;

  void Say(const QString& what) {
    text = what;
    hide();
    show();
  }
};

class AfxAccessibleAnnouncer : public QAccessibleWidget {
 public:
  explicit AfxAccessibleAnnouncer(AfxAnnouncer* a)
      : QAccessibleWidget(a, QAccessible::Notification) {}
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? static_cast<AfxAnnouncer*>(widget())->text
                                  : QAccessibleWidget::text(t);
  }
};

// What assistive tools hear after a command from a push button: each edit box the command
// filled, by its name and what changed about it: its description when a counter beside it
// changed, else the start of its text.
class AfxCommandResults {
 public:
  explicit AfxCommandResults(CDialog* pDlg) : m_pDlg(pDlg) {
    if (!AfxLayer::ActiveAccessibility(pDlg)) return;
    for (const auto& c : AfxLayer::DlgState(pDlg).controls)
      if (AfxLayer::State(c.get()).kind == AfxControlKind::Edit)
        m_boxes.push_back({c.get(), AfxLayer::State(c.get()).programTexts,
                           AfxGetWidget(c.get())->accessibleDescription()});
  }

  void Announce() const {
    AfxDialogState& ds = AfxLayer::DlgState(m_pDlg);
    if (m_boxes.empty() || ds.ended) return;
    QStringList parts;
    for (const Box& b : m_boxes) {
      if (AfxLayer::State(b.pBox).programTexts == b.programTexts) continue;
      auto* box = static_cast<CEditBox*>(AfxGetWidget(b.pBox));
      QString what = box->accessibleDescription();
      if (what == b.description) what = StartOfText(box);
      if (!what.isEmpty())
        parts << QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name) + u' ' + what;
    }
    if (parts.isEmpty()) return;
    if (ds.pAnnouncer == nullptr) ds.pAnnouncer = new AfxAnnouncer(AfxGetWidget(m_pDlg));
    static_cast<AfxAnnouncer*>(ds.pAnnouncer)->Say(parts.join(QStringLiteral(". ")));
  }

 private:
  // The text's first line, as much of it as a sentence holds.
  static QString StartOfText(const CEditBox* box) {
    constexpr std::int32_t kMost = 200;
    std::u16string start = box->GetTextRange(0, std::min(box->GetTextLength(), kMost));
    start = start.substr(0, start.find_first_of(u"\r\n"));
    return AfxToQString(start);
  }

  struct Box {
    const CWnd* pBox;
    unsigned programTexts;
    QString description;
  };
  CDialog* m_pDlg;
  std::vector<Box> m_boxes;
};

void CreateControls(CDialog* pDlg, const AfxDialogTemplate& t, const QFont& font, HFONT hFont) {
  AfxDialogState& ds = AfxLayer::DlgState(pDlg);
  QWidget* parent = AfxGetWidget(pDlg);
  const auto px = [&](int v, bool horizontal) {
    return horizontal ? MulDiv(v, ds.baseX, 4) : MulDiv(v, ds.baseY, 8);
  };
  for (const AfxDialogItem& item : t.items) {
    auto ctl = std::make_unique<CWnd>();
    CWnd* pCtl = ctl.get();
    AfxWndState& st = AfxLayer::State(pCtl);
    st.style = item.style;
    st.pOwner = pDlg;
    st.hFont = hFont;
    AfxLayer::SetID(pCtl, item.id);
    QWidget* w = nullptr;
    const auto notify = [pDlg, pCtl](UINT code) {
      AfxCallWndProc(pDlg, WM_COMMAND,
                     MAKEWPARAM(static_cast<WORD>(pCtl->GetDlgCtrlID()), static_cast<WORD>(code)),
                     reinterpret_cast<LPARAM>(pCtl->GetSafeHwnd()));
    };
    switch (item.wndClass) {
      case AfxControlClass::Button:
        switch (item.style & BS_TYPEMASK) {
          case BS_CHECKBOX:
          case BS_AUTOCHECKBOX: {
            st.kind = AfxControlKind::CheckBox;
            auto* b = new QCheckBox(parent);
            QObject::connect(b, &QAbstractButton::clicked, [notify] { notify(BN_CLICKED); });
            w = b;
            break;
          }
          case BS_RADIOBUTTON:
          case BS_AUTORADIOBUTTON: {
            st.kind = AfxControlKind::RadioButton;
            auto* b = new AfxRadioButton(parent);
            b->setAutoExclusive(false);
            const bool autoRadio = (item.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
            QObject::connect(b, &QAbstractButton::clicked, [notify, pDlg, pCtl, autoRadio] {
              if (autoRadio) {
                // An auto radio button clears the other radio buttons of its group.
                const auto& ctls = AfxLayer::DlgState(pDlg).controls;
                std::size_t i = 0;
                while (ctls[i].get() != pCtl) ++i;
                std::size_t first = i;
                while (first > 0 && (AfxLayer::State(ctls[first].get()).style & WS_GROUP) == 0)
                  --first;
                for (std::size_t j = first; j < ctls.size(); ++j) {
                  if (j > first && (AfxLayer::State(ctls[j].get()).style & WS_GROUP) != 0) break;
                  if (j == i || AfxLayer::State(ctls[j].get()).kind != AfxControlKind::RadioButton)
                    continue;
                  auto* other = static_cast<QAbstractButton*>(AfxGetWidget(ctls[j].get()));
                  const QSignalBlocker block(other);
                  other->setChecked(false);
                }
              }
              notify(BN_CLICKED);
            });
            w = b;
            break;
          }
          case BS_GROUPBOX: {
            st.kind = AfxControlKind::GroupBox;
            auto* g = new QGroupBox(parent);
            g->setAttribute(Qt::WA_TransparentForMouseEvents);
            g->setFocusPolicy(Qt::NoFocus);
            w = g;
            break;
          }
          default: {
            st.kind = AfxControlKind::PushButton;
            auto* b = new QPushButton(parent);
            b->setAutoDefault(false);
            b->setDefault((item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
            QObject::connect(b, &QAbstractButton::clicked, [notify, pDlg] {
              const AfxCommandResults results(pDlg);
              notify(BN_CLICKED);
              results.Announce();
            });
            w = b;
            break;
          }
        }
        break;
      case AfxControlClass::Edit: {
        st.kind = AfxControlKind::Edit;
        auto* e = new CEditBox(parent);
        QObject::connect(e, &CEditBox::userEdited, [notify] { notify(EN_CHANGE); });
        w = e;
        break;
      }
      case AfxControlClass::Static: {
        auto* l = new AfxStaticText(parent);
        l->setTextFormat(Qt::PlainText);
        if ((item.style & SS_TYPEMASK) == SS_ICON) {
          st.kind = AfxControlKind::Icon;
          if (AfxIconObject* icon = AfxIconFromHandle(
                  LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(item.imageId))))
            l->setPixmap(
                icon->icon.pixmap(QSize(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON))));
        } else {
          st.kind = AfxControlKind::Static;
          const DWORD align = item.style & SS_TYPEMASK;
          l->setAlignment(Qt::AlignTop | (align == SS_RIGHT    ? Qt::AlignRight
                                          : align == SS_CENTER ? Qt::AlignHCenter
                                                               : Qt::AlignLeft));
          l->setWordWrap(true);
        }
        w = l;
        break;
      }
    }
    AfxLayer::SetWidget(pCtl, w);
    w->setFont(font);
    QRect r(px(item.x, true), px(item.y, false), px(item.cx, true), px(item.cy, false));
    if (st.kind == AfxControlKind::Icon)
      r.setSize(QSize(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)));
    w->setGeometry(r);
    w->setEnabled((item.style & WS_DISABLED) == 0);
    w->setVisible((item.style & WS_VISIBLE) != 0);
    if (st.kind == AfxControlKind::GroupBox) w->lower();
    ds.controls.push_back(std::move(ctl));
  }
  // A right-aligned text may grow leftward as far as the nearest control beside it.
  for (std::size_t i = 0; i < ds.controls.size(); ++i) {
    const AfxDialogItem& item = t.items[i];
    if (AfxLayer::State(ds.controls[i].get()).kind != AfxControlKind::Static ||
        (item.style & SS_TYPEMASK) != SS_RIGHT)
      continue;
    QWidget* w = AfxGetWidget(ds.controls[i]);
    const QRect home = w->geometry();
    int leftLimit = 0;
    for (std::size_t j = 0; j < ds.controls.size(); ++j) {
      const QRect other = AfxGetWidget(ds.controls[j])->geometry();
      if (j == i || other.top() > home.bottom() || other.bottom() < home.top() ||
          other.x() + other.width() > home.x())
        continue;
      leftLimit = std::max(leftLimit, other.x() + other.width());
    }
    static_cast<AfxStaticText*>(w)->SetHome(home, leftLimit);
  }
  // A label's mnemonic leads to the control after it, which it names.
  for (std::size_t i = 0; i < ds.controls.size(); ++i) {
    CWnd* c = ds.controls[i].get();
    const AfxDialogItem& item = t.items[i];
    if (AfxLayer::State(c).kind == AfxControlKind::Static && (item.style & SS_NOPREFIX) == 0 &&
        item.text != nullptr && !MnemonicOf(item.text).isNull()) {
      for (std::size_t j = i + 1; j < ds.controls.size(); ++j) {
        const AfxControlKind k = AfxLayer::State(ds.controls[j].get()).kind;
        if (IsStaticKind(k)) continue;
        static_cast<QLabel*>(AfxGetWidget(c))->setBuddy(AfxGetWidget(ds.controls[j].get()));
        break;
      }
    }
    if (AfxLayer::State(c).kind != AfxControlKind::Icon)
      AfxLayer::SetControlText(c, item.text != nullptr ? std::u16string_view(item.text) : u"");
  }
}

bool Inside(const AfxDialogItem& inner, const AfxDialogItem& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.cx <= outer.x + outer.cx &&
         inner.y + inner.cy <= outer.y + outer.cy;
}

// Qt names buttons and labels by their text; a box is named by the label before it, and the
// dialog by its caption. Radio buttons that lie inside a group box are its members, as if they
// were its children. A static text without a mnemonic that stands right of an edit box, within
// its height (a counter and its unit), describes the nearest such box.
void NameForAccessibility(CDialog* pDlg) {
  AfxDialogState& ds = AfxLayer::DlgState(pDlg);
  const auto& items = ds.pTemplate->items;
  AfxGetWidget(pDlg)->setAccessibleName(AfxToQString(AfxLayer::State(pDlg).text));
  for (std::size_t i = 0; i < ds.controls.size(); ++i) {
    CWnd* c = ds.controls[i].get();
    AfxWndState& st = AfxLayer::State(c);
    const AfxDialogItem& item = items[i];
    if (st.kind == AfxControlKind::RadioButton) {
      for (std::size_t g = 0; g < ds.controls.size(); ++g)
        if (AfxLayer::State(ds.controls[g].get()).kind == AfxControlKind::GroupBox &&
            Inside(item, items[g]))
          st.pGroupBox = ds.controls[g].get();
    }
    if (st.kind != AfxControlKind::Static) continue;
    if (QWidget* buddy = static_cast<QLabel*>(AfxGetWidget(c))->buddy()) {
      buddy->setAccessibleName(AfxToQString(AfxStripPrefixes(st.text)));
      continue;
    }
    int nearest = 0;
    for (std::size_t b = 0; b < ds.controls.size(); ++b) {
      const AfxDialogItem& box = items[b];
      const int gap = item.x - (box.x + box.cx);
      if (AfxLayer::State(ds.controls[b].get()).kind != AfxControlKind::Edit || gap < 0 ||
          item.y < box.y || item.y >= box.y + box.cy ||
          (st.pDescribes != nullptr && gap >= nearest))
        continue;
      st.pDescribes = ds.controls[b].get();
      nearest = gap;
    }
  }
  for (const auto& c : ds.controls)
    if (AfxLayer::State(c.get()).kind == AfxControlKind::Edit) AfxLayer::UpdateDescription(c.get());
}

// The control behind a widget of one of our dialogs; nullptr for any other widget, and while the
// dialog's window is being destroyed.
const CWnd* ControlOf(const QWidget* w) {
  const auto* window = w != nullptr ? dynamic_cast<const AfxDialogWindow*>(w->window()) : nullptr;
  if (window == nullptr || window == w) return nullptr;
  return AfxLayer::ControlOfWidget(window->Dialog(), w);
}

// The widgets of the radio buttons a group box frames, in tab order.
QList<QWidget*> GroupMembers(const QWidget* groupBox) {
  QList<QWidget*> members;
  const CWnd* box = ControlOf(groupBox);
  if (box == nullptr) return members;
  for (const auto& c : AfxLayer::DlgState(AfxLayer::State(box).pOwner).controls)
    if (AfxLayer::State(c.get()).pGroupBox == box) members.append(AfxGetWidget(c.get()));
  return members;
}

QWidget* GroupBoxOf(const QWidget* w) {
  const CWnd* c = ControlOf(w);
  return c != nullptr && AfxLayer::State(c).pGroupBox != nullptr
             ? AfxGetWidget(AfxLayer::State(c).pGroupBox)
             : nullptr;
}

// Our radio buttons clear their own group, so Qt's auto-exclusion is off, and Qt would then call
// them check boxes.
class AfxAccessibleRadio : public QAccessibleWidget {
 public:
  explicit AfxAccessibleRadio(AfxRadioButton* b) : QAccessibleWidget(b, QAccessible::RadioButton) {}

  QString text(QAccessible::Text t) const override {
    QString s = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && s.isEmpty())
      s = AfxToQString(AfxStripPrefixes(AfxFromQString(Button()->text())));
    return s;
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = Button()->isChecked();
    return s;
  }
  QStringList actionNames() const override {
    return QStringList(pressAction()) + QAccessibleWidget::actionNames();
  }
  // A member of a group box hangs under it and is labelled by it.
  QAccessibleInterface* parent() const override {
    if (QWidget* group = GroupBoxOf(widget())) return QAccessible::queryAccessibleInterface(group);
    return QAccessibleWidget::parent();
  }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation match) const override {
    auto rels = QAccessibleWidget::relations(match);
    if (QWidget* group = GroupBoxOf(widget()); group != nullptr && (match & QAccessible::Label))
      rels.append({QAccessible::queryAccessibleInterface(group), QAccessible::Label});
    return rels;
  }
  void doAction(const QString& name) override {
    if (name == pressAction()) {
      Button()->click();
    } else {
      QAccessibleWidget::doAction(name);
    }
  }

 private:
  AfxRadioButton* Button() const { return static_cast<AfxRadioButton*>(widget()); }
};

// A group box as a panel named by its title, with the radio buttons it frames as its children.
class AfxAccessibleGroupBox : public QAccessibleWidget {
 public:
  explicit AfxAccessibleGroupBox(QGroupBox* g) : QAccessibleWidget(g, QAccessible::Grouping) {}

  QString text(QAccessible::Text t) const override {
    QString s = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && s.isEmpty())
      s = AfxToQString(
          AfxStripPrefixes(AfxFromQString(static_cast<QGroupBox*>(widget())->title())));
    return s;
  }
  int childCount() const override { return static_cast<int>(Children().size()); }
  QAccessibleInterface* child(int index) const override {
    const QList<QObject*> kids = Children();
    return index >= 0 && index < kids.size() ? QAccessible::queryAccessibleInterface(kids[index])
                                             : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child != nullptr ? static_cast<int>(Children().indexOf(child->object())) : -1;
  }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation match) const override {
    auto rels = QAccessibleWidget::relations(match);
    if (match & QAccessible::Labelled)
      for (QWidget* w : GroupMembers(widget()))
        rels.append({QAccessible::queryAccessibleInterface(w), QAccessible::Labelled});
    return rels;
  }

 private:
  QList<QObject*> Children() const {
    QList<QObject*> kids;
    for (QObject* o : widget()->children())
      if (o->isWidgetType() && !static_cast<QWidget*>(o)->isWindow()) kids.append(o);
    for (QWidget* w : GroupMembers(widget())) kids.append(w);
    return kids;
  }
};

// A plain top-level QWidget would be a "filler"; screen readers announce a dialog by its role. The
// members of a group box are its children, not the dialog's.
class AfxAccessibleDialog : public QAccessibleWidget {
 public:
  explicit AfxAccessibleDialog(AfxDialogWindow* w) : QAccessibleWidget(w, QAccessible::Dialog) {}

  int childCount() const override { return static_cast<int>(Children().size()); }
  QAccessibleInterface* child(int index) const override {
    const QList<QAccessibleInterface*> kids = Children();
    return index >= 0 && index < kids.size() ? kids[index] : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return static_cast<int>(Children().indexOf(const_cast<QAccessibleInterface*>(child)));
  }

 private:
  QList<QAccessibleInterface*> Children() const {
    QList<QAccessibleInterface*> kids;
    for (int i = 0, n = QAccessibleWidget::childCount(); i < n; ++i) {
      QAccessibleInterface* c = QAccessibleWidget::child(i);
      if (c != nullptr && c->parent() == this) kids.append(c);
    }
    return kids;
  }
};

QAccessibleInterface* AccessibleFactory(const QString&, QObject* object) {
  if (auto* b = dynamic_cast<AfxRadioButton*>(object)) return new AfxAccessibleRadio(b);
  if (auto* w = dynamic_cast<AfxDialogWindow*>(object)) return new AfxAccessibleDialog(w);
  if (auto* a = dynamic_cast<AfxAnnouncer*>(object)) return new AfxAccessibleAnnouncer(a);
  if (auto* g = dynamic_cast<QGroupBox*>(object);
      g != nullptr && dynamic_cast<AfxDialogWindow*>(g->window()) != nullptr)
    return new AfxAccessibleGroupBox(g);
  return nullptr;
}

}  // namespace

INT_PTR CDialog::DoModal() {
  const AfxDialogTemplate* t = AfxFindDialogTemplate(m_nIDTemplate);
  if (t == nullptr || QApplication::instance() == nullptr || m_pDlgState) return -1;
  static const bool factoryInstalled = (QAccessible::installFactory(&AccessibleFactory), true);
  (void)factoryInstalled;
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

  CreateControls(this, *t, font, ds.hDialogFont);
  if (m_bActiveAccessibility) NameForAccessibility(this);

  auto* filter = new AfxDialogKeyFilter(this);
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

  if (!ds.ended) {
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

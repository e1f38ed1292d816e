// The keyboard side of the dialog manager: Tab and Shift+Tab over the tab stops, the arrows in a
// radio group, mnemonics, Enter and Escape, and the keys that open the window menu; a table of
// which key, with which modifiers held and which not, where the focus is, does what.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "platform/ui/controlkinds.h"
#include "platform/ui/internal.h"

// Focusable turns these kinds away, so Tab, the arrows and a label's mnemonic pass over them to
// the next real control.
bool AfxIsStaticKind(AfxControlKind k) {
  return k == AfxControlKind::Static || k == AfxControlKind::Icon || k == AfxControlKind::GroupBox;
}

// The character after the first single '&', in upper case; "&&" stands for a literal ampersand.
// "A&&B &Copy" gives 'C'. A text without a mnemonic, or with '&' only as its last character, gives
// a null QChar, which matches no letter or digit.
QChar AfxMnemonicOf(std::u16string_view s) {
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

namespace {

// The keyboard side of the dialog manager, on the keys that reach any widget of one dialog.
class AfxDialogKeyFilter : public QObject {
 public:
  explicit AfxDialogKeyFilter(CDialog* pDlg) : m_pDlg(pDlg) {}

  // Qt sends ShortcutOverride before KeyPress, so Handle sees such a key twice: first only to
  // claim it, which stops Qt from treating it as a shortcut, then to act on it. Returning true
  // keeps the key from the widget itself.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return false;
    auto* w = qobject_cast<QWidget*>(o);
    QWidget* dlgw = AfxGetWidget(m_pDlg);
    // A menu or another dialog above this one is a window of its own and keeps its keys.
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

  // isVisibleTo asks whether the control would show once the dialog does, so the answer also holds
  // before the dialog is on screen.
  bool Focusable(int i) const {
    const CWnd* c = Ctls()[static_cast<std::size_t>(i)].get();
    QWidget* w = AfxGetWidget(c);
    return !AfxIsStaticKind(Kind(c)) && w != nullptr && w->isEnabled() &&
           w->isVisibleTo(AfxGetWidget(m_pDlg));
  }

  // The group of control i: from the control that starts it (WS_GROUP) to before the next one.
  std::pair<int, int> GroupOf(int i) const {
    // The result is half-open. With WS_GROUP on controls 2 and 5, control 3 gives {2, 5}. Without
    // a starting control the group reaches back to 0, and without a following one it runs to the
    // end.
    int first = i;
    while (first > 0 && (Style(Ctls()[static_cast<std::size_t>(first)].get()) & WS_GROUP) == 0)
      --first;
    // Starts past i, since a WS_GROUP on i itself opens the group and must not end it.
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
      // A checked button that is disabled or hidden can't take the focus, so the stop itself is
      // used then.
      if (Kind(c) == AfxControlKind::RadioButton && Focusable(j) &&
          static_cast<QAbstractButton*>(AfxGetWidget(c))->isChecked())
        return j;
    }
    return i;
  }

  // Index of the control Tab or Shift+Tab goes to, wrapping at the ends, or -1 when there is
  // nowhere else to go. With no current control (-1) the search starts at the first or the last
  // one.
  int NextTabTarget(int current, bool forward) const {
    const int n = static_cast<int>(Ctls().size());
    int lo = current, hi = current;  // the span the current focus occupies
    if (current >= 0 &&
        Kind(Ctls()[static_cast<std::size_t>(current)].get()) == AfxControlKind::RadioButton) {
      // A radio group is left as a whole. In a dialog of six controls with the group at 2 to 4 and
      // the focus on 3, Tab tries 5 first and Shift+Tab tries 1.
      const auto [first, last] = GroupOf(current);
      lo = first;
      hi = last - 1;
    }
    for (int step = 1; step <= n; ++step) {
      int i;
      if (current < 0) {
        i = forward ? step - 1 : n - step;
      } else {
        // C++ keeps the sign in a remainder, so n is added before the second one: lo 0, step 1, n
        // 6 gives -1, then 5.
        i = forward ? (hi + step) % n : ((lo - step) % n + n) % n;
      }
      if ((Style(Ctls()[static_cast<std::size_t>(i)].get()) & WS_TABSTOP) == 0 || !Focusable(i))
        continue;
      const int t = StopTarget(i);
      // After wrapping round, a stop may lead back into the span just left; taking it would move
      // the focus within the same group.
      if (current >= 0 && t >= lo && t <= hi) continue;
      return t;
    }
    return -1;
  }

  void FocusControl(int i, Qt::FocusReason reason) {
    // NextTabTarget's -1 leaves the focus where it is.
    if (i < 0) return;
    AfxGetWidget(Ctls()[static_cast<std::size_t>(i)].get())->setFocus(reason);
  }

  // The cast holds for button kinds only, so callers must rule out edit boxes and statics first.
  void Click(int i) {
    CWnd* c = Ctls()[static_cast<std::size_t>(i)].get();
    static_cast<QAbstractButton*>(AfxGetWidget(c))->click();
  }

  // Sends what a click on the control would send. The dialog needs no control with this id: the
  // handle is null then, and the command still goes out.
  void SendCommand(int id) {
    CWnd* c = AfxLayer::FindControl(m_pDlg, id);
    AfxCallWndProc(m_pDlg, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                   reinterpret_cast<LPARAM>(c != nullptr ? c->GetSafeHwnd() : nullptr));
  }

  int DefaultCommandId() const {
    // The button type is a number in the low style bits, not a flag, so it is compared under the
    // mask. The first match in control order wins.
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
      if (st.kind == AfxControlKind::Icon || AfxControlAdapterOf(c).TakesText()) continue;
      if (st.kind == AfxControlKind::Static && (st.style & SS_NOPREFIX) != 0) continue;
      QWidget* w = AfxGetWidget(c);
      if (w == nullptr || !w->isEnabled() || !w->isVisibleTo(AfxGetWidget(m_pDlg))) continue;
      if (AfxMnemonicOf(st.text) == letter) return i;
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
          if (AfxControlAdapterOf(Ctls()[static_cast<std::size_t>(j)].get()).TakesText()) {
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
      // Works on offsets within the group so that it wraps at its ends. In the group {2, 5},
      // forward from 4 gives offset (2 + 1) % 3 = 0, control 2; backward from 2 gives offset 2,
      // control 4.
      const int j = first + (forward ? (off + step) % size : ((off - step) % size + size) % size);
      if (!Focusable(j)) continue;
      FocusControl(j, Qt::TabFocusReason);
      // Moving onto a radio button also selects it; other buttons only get the focus.
      if (Kind(Ctls()[static_cast<std::size_t>(j)].get()) == AfxControlKind::RadioButton) Click(j);
      return;
    }
  }

  // A key press as the table sees it.
  struct SKey {
    int key;
    Qt::KeyboardModifiers mods;
    int current;  // the control with the focus, -1 for none
    AfxControlKind kind;
    bool perform;  // false for the shortcut override, which only asks
  };
  // Where the focus must be for a row to apply.
  enum class EWhere { Anywhere, OnButton, InTextBox };
  // Acts on the key (when asked to perform) and says whether the dialog takes it.
  using KeyAction = bool (AfxDialogKeyFilter::*)(const SKey&);
  struct SKeyBinding {
    int first, last;                // keys first to last
    Qt::KeyboardModifiers held;     // all of these are down
    Qt::KeyboardModifiers notHeld;  // and none of these
    EWhere where;
    KeyAction action;  // nullptr: the key is the control's
  };

  bool OnTab(const SKey& k) {
    const bool forward = k.key == Qt::Key_Tab && (k.mods & Qt::ShiftModifier) == 0;
    if (k.perform)
      FocusControl(NextTabTarget(k.current, forward),
                   forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
  }
  bool OnEscape(const SKey& k) {
    if (k.perform) SendCommand(IDCANCEL);
    return true;
  }
  bool OnEnter(const SKey& k) {
    if (k.perform) {
      if (k.kind == AfxControlKind::PushButton) {
        Click(k.current);
      } else {
        SendCommand(DefaultCommandId());
      }
    }
    return true;
  }
  bool OnWindowMenu(const SKey& k) {
    if (k.perform) AfxCallWndProc(m_pDlg, WM_SYSCOMMAND, SC_KEYMENU, u' ');
    return true;
  }
  bool OnClose(const SKey& k) {
    if (k.perform) AfxCallWndProc(m_pDlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    return true;
  }
  bool OnHelp(const SKey& k) {
    if (k.perform) AfxCallWndProc(m_pDlg, WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0);
    return true;
  }
  // Alt with a letter or digit is the dialog's whether or not a control has that mnemonic.
  bool OnAltMnemonic(const SKey& k) {
    const int target = FindMnemonic(k.current, QChar(k.key));
    if (k.perform && target >= 0) ActOnMnemonic(target);
    return true;
  }
  // On a button the letter alone acts too, when a control has it.
  bool OnMnemonic(const SKey& k) {
    const int target = FindMnemonic(k.current, QChar(k.key));
    if (target < 0) return false;
    if (k.perform) ActOnMnemonic(target);
    return true;
  }
  bool OnArrow(const SKey& k) {
    if (k.perform) MoveInGroup(k.current, k.key == Qt::Key_Down || k.key == Qt::Key_Right);
    return true;
  }

  bool Handle(CWnd* ctl, QKeyEvent* k, bool perform) {
    using F = AfxDialogKeyFilter;
    constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
    constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
    constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
    constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;
    constexpr Qt::KeyboardModifiers kMeta = Qt::MetaModifier;
    constexpr Qt::KeyboardModifiers kAny = kShift | kCtrl | kAlt | kMeta;
    constexpr EWhere kAnywhere = EWhere::Anywhere;
    constexpr EWhere kOnButton = EWhere::OnButton;
    // The first row that matches decides, so a key's narrower row comes before its plainer one.
    static constexpr SKeyBinding kBindings[] = {
        {Qt::Key_Tab, Qt::Key_Backtab, kNone, kCtrl | kAlt | kMeta, kAnywhere, &F::OnTab},
        {Qt::Key_Escape, Qt::Key_Escape, kNone, kAny, kAnywhere, &F::OnEscape},
        // Ctrl+Enter inserts a line break in a box; Enter anywhere else is the dialog's.
        {Qt::Key_Return, Qt::Key_Enter, kCtrl, kAlt | kMeta, EWhere::InTextBox, nullptr},
        {Qt::Key_Return, Qt::Key_Enter, kNone, kAlt | kMeta, kAnywhere, &F::OnEnter},
        {Qt::Key_Space, Qt::Key_Space, kAlt, kShift | kCtrl | kMeta, kAnywhere, &F::OnWindowMenu},
        // The context-menu keys on a control without a menu of its own open the window menu: a
        // way in by keyboard that window managers leave alone, unlike Alt+Space.
        {Qt::Key_F10, Qt::Key_F10, kShift, kCtrl | kAlt | kMeta, kOnButton, &F::OnWindowMenu},
        {Qt::Key_Menu, Qt::Key_Menu, kNone, kAny, kOnButton, &F::OnWindowMenu},
        // Reaches the program only where the window manager leaves it the key.
        {Qt::Key_F4, Qt::Key_F4, kAlt, kShift | kCtrl | kMeta, kAnywhere, &F::OnClose},
        {Qt::Key_F1, Qt::Key_F1, kNone, kAny, kAnywhere, &F::OnHelp},
        {Qt::Key_A, Qt::Key_Z, kAlt, kCtrl | kMeta, kAnywhere, &F::OnAltMnemonic},
        {Qt::Key_0, Qt::Key_9, kAlt, kCtrl | kMeta, kAnywhere, &F::OnAltMnemonic},
        {Qt::Key_A, Qt::Key_Z, kNone, kCtrl | kAlt | kMeta, kOnButton, &F::OnMnemonic},
        {Qt::Key_0, Qt::Key_9, kNone, kCtrl | kAlt | kMeta, kOnButton, &F::OnMnemonic},
        // Left, Up, Right, Down.
        {Qt::Key_Left, Qt::Key_Down, kNone, kAny, kOnButton, &F::OnArrow},
    };
    const SKey key{k->key(), k->modifiers() & kAny, ctl != nullptr ? IndexOf(ctl) : -1,
                   ctl != nullptr ? Kind(ctl) : AfxControlKind::Dialog, perform};
    const bool onButton = key.kind == AfxControlKind::PushButton ||
                          key.kind == AfxControlKind::CheckBox ||
                          key.kind == AfxControlKind::RadioButton;
    const bool inTextBox = ctl != nullptr && AfxControlAdapterOf(ctl).TakesText();
    for (const SKeyBinding& b : kBindings) {
      if (key.key < b.first || key.key > b.last || (key.mods & b.held) != b.held ||
          (key.mods & b.notHeld) != kNone)
        continue;
      if ((b.where == kOnButton && !onButton) || (b.where == EWhere::InTextBox && !inTextBox))
        continue;
      return b.action != nullptr && (this->*b.action)(key);
    }
    return false;
  }

  CDialog* m_pDlg;
};

}  // namespace

// The filter has no QObject parent and isn't installed here; both its lifetime and its
// installation are up to the caller.
QObject* AfxNewDialogKeyFilter(CDialog* pDlg) { return new AfxDialogKeyFilter(pDlg); }

// The controls of a dialog, made from its template: the widget for each item's class and style,
// in dialog units, with the notifications each sends its dialog.
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QWidget>

#include "platform/ui/editbox/editbox.h"
#include "platform/ui/internal.h"

namespace {

// What every control honours: it is a child of the dialog, shown or hidden, enabled or not, and
// may start a group for the dialog's keys. Controls that take the focus honour a tab stop too.
constexpr DWORD kChildBits = WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_GROUP;
constexpr DWORD kFocusBits = kChildBits | WS_TABSTOP;

// The kinds of control the layer makes, each chosen by its class and the bits under `kindMask`,
// with the style bits it honours on that kind.
struct SControlStyle {
  AfxControlClass wndClass;
  DWORD kindMask;
  DWORD kind;
  DWORD honoured;
};

constexpr SControlStyle kControlStyles[] = {
    {AfxControlClass::Button, BS_TYPEMASK, BS_PUSHBUTTON, kFocusBits | BS_TYPEMASK},
    {AfxControlClass::Button, BS_TYPEMASK, BS_DEFPUSHBUTTON, kFocusBits | BS_TYPEMASK},
    {AfxControlClass::Button, BS_TYPEMASK, BS_AUTOCHECKBOX,
     kFocusBits | BS_TYPEMASK | BS_MULTILINE},
    {AfxControlClass::Button, BS_TYPEMASK, BS_AUTORADIOBUTTON, kFocusBits | BS_TYPEMASK},
    {AfxControlClass::Button, BS_TYPEMASK, BS_GROUPBOX, kChildBits | BS_TYPEMASK},
    // The edit box is always multi-line, scrolls vertically as the caret moves, has its vertical
    // scroll bar and its frame.
    {AfxControlClass::Edit, 0, 0,
     kFocusBits | ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER},
    {AfxControlClass::Static, SS_TYPEMASK, SS_LEFT, kChildBits | SS_TYPEMASK | SS_NOPREFIX},
    {AfxControlClass::Static, SS_TYPEMASK, SS_CENTER, kChildBits | SS_TYPEMASK | SS_NOPREFIX},
    {AfxControlClass::Static, SS_TYPEMASK, SS_RIGHT, kChildBits | SS_TYPEMASK | SS_NOPREFIX},
    {AfxControlClass::Static, SS_TYPEMASK, SS_ICON, kChildBits | SS_TYPEMASK},
};

// A dialog is a top-level window with a title bar and a dialog frame, which DoModal shows whether
// the template asks or not, in the template's font (the shell font for DS_SHELLFONT), with the
// window menu and minimise box it asks for.
constexpr DWORD kDialogHonoured = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX |
                                  DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;

// The bits of an item's style the layer does not honour; for a kind it does not make, the bits
// that choose the kind.
DWORD UnhonouredBits(const AfxDialogItem& item) {
  DWORD kindBits = 0;
  for (const SControlStyle& s : kControlStyles) {
    if (s.wndClass != item.wndClass) continue;
    if ((item.style & s.kindMask) == s.kind) return item.style & ~s.honoured;
    kindBits = item.style & s.kindMask;
  }
  return kindBits;
}

// A check box of BS_MULTILINE: a text too long for one line wraps within the box, its lines
// centred on the box's height as the indicator is.
class AfxMultilineCheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect room = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    if (fontMetrics().size(Qt::TextShowMnemonic, option.text).width() <= room.width()) {
      QCheckBox::paintEvent(event);
      return;
    }
    int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;
    if (!style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this))
      flags |= Qt::TextHideMnemonic;
    const QString text = option.text;
    const bool focused = (option.state & QStyle::State_HasFocus) != 0;
    option.text.clear();
    option.state &= ~QStyle::State_HasFocus;
    QStylePainter p(this);
    p.drawControl(QStyle::CE_CheckBox, option);
    p.drawItemText(room, flags, option.palette, isEnabled(), text, QPalette::WindowText);
    if (focused) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = fontMetrics().boundingRect(room, flags, text).adjusted(-1, -1, 1, 1);
      p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
  }
};

}  // namespace

bool AfxCheckTemplateStyles(const AfxDialogTemplate& t) {
  const auto refuse = [&t](const QString& what, DWORD bits) {
    qWarning(
        "dialog template %u, %s: style bits 0x%08X are not implemented; the dialog is not "
        "created",
        t.id, qPrintable(what), static_cast<unsigned>(bits));
    return false;
  };
  if (const DWORD bits = t.style & ~kDialogHonoured)
    return refuse(QStringLiteral("the dialog"), bits);
  for (const AfxDialogItem& item : t.items)
    if (const DWORD bits = UnhonouredBits(item))
      return refuse(QStringLiteral("control %1").arg(item.id), bits);
  return true;
}

namespace {

// Sends a control's notification to its dialog as WM_COMMAND.
void Notify(CDialog* pDlg, CWnd* pCtl, UINT code) {
  AfxCallWndProc(pDlg, WM_COMMAND,
                 MAKEWPARAM(static_cast<WORD>(pCtl->GetDlgCtrlID()), static_cast<WORD>(code)),
                 reinterpret_cast<LPARAM>(pCtl->GetSafeHwnd()));
}

// Clears the other radio buttons of the group that pCtl belongs to, as an auto radio button does
// when it is clicked. A group runs from a control with WS_GROUP to the next one with it.
void ClearOtherRadioButtons(CDialog* pDlg, CWnd* pCtl) {
  const auto& ctls = AfxLayer::DlgState(pDlg).controls;
  std::size_t i = 0;
  while (ctls[i].get() != pCtl) ++i;
  std::size_t first = i;
  while (first > 0 && (AfxLayer::State(ctls[first].get()).style & WS_GROUP) == 0) --first;
  for (std::size_t j = first; j < ctls.size(); ++j) {
    if (j > first && (AfxLayer::State(ctls[j].get()).style & WS_GROUP) != 0) break;
    if (j == i || AfxLayer::State(ctls[j].get()).kind != AfxControlKind::RadioButton) continue;
    auto* other = static_cast<QAbstractButton*>(AfxGetWidget(ctls[j].get()));
    const QSignalBlocker block(other);
    other->setChecked(false);
  }
}

QWidget* MakeButton(CDialog* pDlg, CWnd* pCtl, const AfxDialogItem& item, QWidget* parent) {
  AfxWndState& st = AfxLayer::State(pCtl);
  switch (item.style & BS_TYPEMASK) {
    case BS_AUTOCHECKBOX: {
      st.kind = AfxControlKind::CheckBox;
      auto* b = (item.style & BS_MULTILINE) != 0 ? new AfxMultilineCheckBox(parent)
                                                 : new QCheckBox(parent);
      QObject::connect(b, &QAbstractButton::clicked,
                       [pDlg, pCtl] { Notify(pDlg, pCtl, BN_CLICKED); });
      return b;
    }
    case BS_AUTORADIOBUTTON: {
      st.kind = AfxControlKind::RadioButton;
      auto* b = new AfxRadioButton(parent);
      b->setAutoExclusive(false);
      QObject::connect(b, &QAbstractButton::clicked, [pDlg, pCtl] {
        ClearOtherRadioButtons(pDlg, pCtl);
        Notify(pDlg, pCtl, BN_CLICKED);
      });
      return b;
    }
    case BS_GROUPBOX: {
      st.kind = AfxControlKind::GroupBox;
      auto* g = new QGroupBox(parent);
      g->setAttribute(Qt::WA_TransparentForMouseEvents);
      g->setFocusPolicy(Qt::NoFocus);
      return g;
    }
    default: {  // BS_PUSHBUTTON, BS_DEFPUSHBUTTON
      st.kind = AfxControlKind::PushButton;
      auto* b = new QPushButton(parent);
      b->setAutoDefault(false);
      b->setDefault((item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
      QObject::connect(b, &QAbstractButton::clicked, [pDlg, pCtl] {
        AfxRunAnnounced(pDlg, [&] { Notify(pDlg, pCtl, BN_CLICKED); });
      });
      return b;
    }
  }
}

QWidget* MakeEdit(CDialog* pDlg, CWnd* pCtl, QWidget* parent) {
  AfxLayer::State(pCtl).kind = AfxControlKind::Edit;
  auto* e = new CEditBox(parent);
  QObject::connect(e, &CEditBox::userEdited, [pDlg, pCtl] { Notify(pDlg, pCtl, EN_CHANGE); });
  QObject::connect(e, &CEditBox::outOfMemory, [] { AfxReportMemoryException(); });
  return e;
}

QWidget* MakeStatic(CWnd* pCtl, const AfxDialogItem& item, QWidget* parent) {
  AfxWndState& st = AfxLayer::State(pCtl);
  auto* l = new AfxStaticText(parent);
  l->setTextFormat(Qt::PlainText);
  if ((item.style & SS_TYPEMASK) == SS_ICON) {
    st.kind = AfxControlKind::Icon;
    if (AfxIconObject* icon =
            AfxIconFromHandle(LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(item.imageId))))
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
  return l;
}

// A right-aligned text may grow leftward up to the nearest control beside it, keeping a gap of
// this many dialog units from it.
constexpr int kGrowGapDlu = 2;

void LetRightAlignedTextsGrowLeft(AfxDialogState& ds, const AfxDialogTemplate& t) {
  const int gap = MulDiv(kGrowGapDlu, ds.baseX, 4);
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
      leftLimit = std::max(leftLimit, other.x() + other.width() + gap);
    }
    static_cast<AfxStaticText*>(w)->SetHome(home, leftLimit);
  }
}

// Gives each control its text. A label's mnemonic leads to the control after it, which it names.
void SetTextsAndLabels(AfxDialogState& ds, const AfxDialogTemplate& t) {
  for (std::size_t i = 0; i < ds.controls.size(); ++i) {
    CWnd* c = ds.controls[i].get();
    const AfxDialogItem& item = t.items[i];
    if (AfxLayer::State(c).kind == AfxControlKind::Static && (item.style & SS_NOPREFIX) == 0 &&
        item.text != nullptr && !AfxMnemonicOf(item.text).isNull()) {
      for (std::size_t j = i + 1; j < ds.controls.size(); ++j) {
        const AfxControlKind k = AfxLayer::State(ds.controls[j].get()).kind;
        if (AfxIsStaticKind(k)) continue;
        static_cast<QLabel*>(AfxGetWidget(c))->setBuddy(AfxGetWidget(ds.controls[j].get()));
        break;
      }
    }
    if (AfxLayer::State(c).kind != AfxControlKind::Icon)
      AfxLayer::SetControlText(c, item.text != nullptr ? std::u16string_view(item.text) : u"");
  }
}

}  // namespace

void AfxCreateControls(CDialog* pDlg, const AfxDialogTemplate& t, const QFont& font, HFONT hFont) {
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
    QWidget* w = item.wndClass == AfxControlClass::Button ? MakeButton(pDlg, pCtl, item, parent)
                 : item.wndClass == AfxControlClass::Edit ? MakeEdit(pDlg, pCtl, parent)
                                                          : MakeStatic(pCtl, item, parent);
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
  LetRightAlignedTextsGrowLeft(ds, t);
  SetTextsAndLabels(ds, t);
}

CWnd* AfxLayer::FindControl(const CWnd* pParent, int nID) {
  const auto* pDlg = dynamic_cast<const CDialog*>(pParent);
  if (pDlg == nullptr || !pDlg->m_pDlgState) return nullptr;
  for (const auto& c : pDlg->m_pDlgState->controls)
    if (c->m_nID == nID && nID != -1) return c.get();
  return nullptr;
}

CWnd* AfxLayer::ControlOfWidget(const CDialog* pDlg, const QWidget* w) {
  for (; w != nullptr; w = w->parentWidget()) {
    if (w == pDlg->m_pWidget) return nullptr;
    for (const auto& c : pDlg->m_pDlgState->controls)
      if (c->m_pWidget == w) return c.get();
  }
  return nullptr;
}

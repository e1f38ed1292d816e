// The controls of a dialog, made from its template: the widget for each item's class and style,
// in dialog units, with the notifications each sends its dialog.
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QWidget>

#include "platform/ui/editbox.h"
#include "platform/ui/internal.h"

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
              AfxRunAnnounced(pDlg, [&] { notify(BN_CLICKED); });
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

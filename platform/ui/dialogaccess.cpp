// What assistive tools see of a dialog: the names of its boxes and groups, the group members,
// and the announcement of a command's results.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QGroupBox>
#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <algorithm>

#include "platform/ui/controlkinds.h"
#include "platform/ui/internal.h"

namespace {

// Where a dialog's announcements come from. Qt 6.4 has no announcement of its own; screen readers
// speak a notification when it shows, with its role and the names of the windows around it
// ("Base 64 Conversion dialog. notification Base 64 string: 24 bytes."), unless it belongs to a
// status bar of a window of its own: then they speak its text alone. So the announcer is a
// notification in a status bar that is a window never shown (it takes no room, no focus and no
// place on the desktop), and it says something by telling assistive tools that it shows.
class AfxAnnouncerWindow : public QWidget {
 public:
  explicit AfxAnnouncerWindow(QWidget* dialog) : QWidget(dialog, Qt::Tool) {
    setAttribute(Qt::WA_DontShowOnScreen);
    setFocusPolicy(Qt::NoFocus);
    // A window of its own in the accessibility tree, under the application beside the dialog.
    winId();
  }
};

class AfxAnnouncer : public QWidget {
 public:
  explicit AfxAnnouncer(QWidget* dialog) : QWidget(new AfxAnnouncerWindow(dialog)) {
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 0, 0);
  }
  QString text;

  void Say(const QString& what) {
    text = what;
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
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
      if (AfxControlAdapterOf(c.get()).TakesText())
        m_boxes.push_back({c.get(), AfxControlAdapterOf(c.get()).ProgramTexts(c.get()),
                           AfxGetWidget(c.get())->accessibleDescription()});
  }

  void Announce() const {
    AfxDialogState& ds = AfxLayer::DlgState(m_pDlg);
    if (m_boxes.empty() || ds.ended) return;
    QStringList parts;
    for (const Box& b : m_boxes) {
      if (AfxControlAdapterOf(b.pBox).ProgramTexts(b.pBox) == b.programTexts) continue;
      QWidget* box = AfxGetWidget(b.pBox);
      QString what = box->accessibleDescription();
      if (what == b.description) what = StartOfText(b.pBox);
      if (!what.isEmpty())
        parts << QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name) + u' ' + what;
    }
    if (parts.isEmpty()) return;
    if (ds.pAnnouncer == nullptr) ds.pAnnouncer = new AfxAnnouncer(AfxGetWidget(m_pDlg));
    static_cast<AfxAnnouncer*>(ds.pAnnouncer)->Say(parts.join(QStringLiteral(". ")));
  }

 private:
  // The text's first line, as much of it as a sentence holds.
  static QString StartOfText(const CWnd* pBox) {
    constexpr std::int32_t kMost = 200;
    std::u16string start = AfxControlAdapterOf(pBox).TextStart(pBox, kMost);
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

bool Inside(const AfxDialogItem& inner, const AfxDialogItem& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.cx <= outer.x + outer.cx &&
         inner.y + inner.cy <= outer.y + outer.cy;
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
  if (auto* w = dynamic_cast<AfxAnnouncerWindow*>(object))
    return new QAccessibleWidget(w, QAccessible::StatusBar);
  if (auto* g = dynamic_cast<QGroupBox*>(object);
      g != nullptr && dynamic_cast<AfxDialogWindow*>(g->window()) != nullptr)
    return new AfxAccessibleGroupBox(g);
  return nullptr;
}

}  // namespace

// Qt names buttons and labels by their text; a box is named by the label before it, and the
// dialog by its caption. Radio buttons that lie inside a group box are its members, as if they
// were its children. A static text without a mnemonic that stands right of an edit box, within
// its height (a counter and its unit), describes the nearest such box.
void AfxNameForAccessibility(CDialog* pDlg) {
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
      if (!AfxControlAdapterOf(ds.controls[b].get()).TakesText() || gap < 0 || item.y < box.y ||
          item.y >= box.y + box.cy || (st.pDescribes != nullptr && gap >= nearest))
        continue;
      st.pDescribes = ds.controls[b].get();
      nearest = gap;
    }
  }
  for (const auto& c : ds.controls)
    if (AfxControlAdapterOf(c.get()).TakesText()) AfxLayer::UpdateDescription(c.get());
}

void AfxInstallAccessibleFactory() {
  static const bool installed = (QAccessible::installFactory(&AccessibleFactory), true);
  (void)installed;
}

void AfxRunAnnounced(CDialog* pDlg, const std::function<void()>& command) {
  const AfxCommandResults results(pDlg);
  command();
  results.Announce();
}

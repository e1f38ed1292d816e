#include "platform/ui/editbox/accessible.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "platform/sys/surrogates.h"
#include "platform/ui/editbox/editbox.h"
#include "platform/ui/editbox/textbuffer.h"

namespace vellum::editbox {

namespace {
bool IsBreak(char16_t c) { return c == u'\r' || c == u'\n'; }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
// Whatever is neither break nor blank is one class, so punctuation stays with its word: "foo, bar"
// splits into "foo,", " " and "bar".
int Class(char16_t c) { return IsBreak(c) ? 2 : IsBlank(c) ? 1 : 0; }

std::u16string_view ToView(const QString& s) {
  return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())};
}

// Any client on the desktop's accessibility bus may ask with any offsets, so each request is
// answered with work bounded by a fixed cap: a word, sentence or paragraph is looked for at most
// this far either side of the offset (a longer one is cut there), and the extents of a range are
// made of at most this many cells, taken from the part of the range that is on screen.
constexpr std::int32_t kScanCap = 1 << 16;
constexpr int kMaxCells = 4096;

std::int32_t Clamp(int offset, std::int32_t length) { return std::clamp(offset, 0, length); }
}  // namespace

CEditBoxAccessible::CEditBoxAccessible(CEditBox* box)
    : QAccessibleWidget(box, QAccessible::EditableText) {}

CEditBox* CEditBoxAccessible::Box() const { return static_cast<CEditBox*>(widget()); }

void* CEditBoxAccessible::interface_cast(QAccessible::InterfaceType type) {
  // Each interface is a separate base class with its own address, so the cast must come before the
  // pointer turns into void*.
  if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  if (type == QAccessible::EditableTextInterface)
    return static_cast<QAccessibleEditableTextInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

QAccessible::State CEditBoxAccessible::state() const {
  QAccessible::State s = QAccessibleWidget::state();
  s.multiLine = true;
  s.editable = true;
  s.focusable = true;
  s.selectableText = true;
  s.focused = Box()->hasFocus();
  return s;
}

QString CEditBoxAccessible::text(QAccessible::Text t) const {
  if (t == QAccessible::Value) return text(0, characterCount());
  // The name comes from the buddy label, its mnemonic '&' removed, as for any widget.
  return QAccessibleWidget::text(t);
}

void CEditBoxAccessible::setText(QAccessible::Text t, const QString& text) {
  // Unlike the box's SetText, this is recorded for undo and raises userEdited().
  if (t == QAccessible::Value)
    replaceText(0, characterCount(), text);
  else
    QAccessibleWidget::setText(t, text);
}

// The selection shows only while the box has the focus, and so it is reported: a screen reader
// gathering the selected text of a window would otherwise read the other box's hidden one.
void CEditBoxAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
  *startOffset = *endOffset = 0;
  if (selectionIndex != 0 || selectionCount() == 0) return;
  std::int32_t s = 0, e = 0;
  Box()->GetSel(s, e);
  *startOffset = s, *endOffset = e;
}

int CEditBoxAccessible::selectionCount() const {
  std::int32_t s = 0, e = 0;
  Box()->GetSel(s, e);
  return s != e && Box()->hasFocus() ? 1 : 0;
}

// The box has a single selection, so adding one replaces it.
void CEditBoxAccessible::addSelection(int startOffset, int endOffset) {
  setSelection(0, startOffset, endOffset);
}

void CEditBoxAccessible::removeSelection(int selectionIndex) {
  // Collapses the selection onto the caret, which stays put; the text isn't touched.
  if (selectionIndex == 0) Box()->SetSel(Box()->GetCaretPos(), Box()->GetCaretPos());
}

void CEditBoxAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
  const std::int32_t length = characterCount();
  if (selectionIndex == 0) Box()->SetSel(Clamp(startOffset, length), Clamp(endOffset, length));
}

int CEditBoxAccessible::cursorPosition() const { return Box()->GetCaretPos(); }

void CEditBoxAccessible::setCursorPosition(int position) {
  position = Clamp(position, characterCount());
  Box()->SetSel(position, position);
}

QString CEditBoxAccessible::text(int startOffset, int endOffset) const {
  const std::int32_t length = characterCount();
  const std::int32_t from = Clamp(startOffset, length), to = Clamp(endOffset, length);
  if (to <= from) return QString();
  std::u16string s = Box()->GetTextRange(from, to);
  return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

void CEditBoxAccessible::Boundary(int offset, QAccessible::TextBoundaryType type, int* start,
                                  int* end) const {
  const CTextBuffer& buffer = Box()->Buffer();
  const std::int32_t length = buffer.Length();
  offset = Clamp(offset, length);
  *start = *end = offset;
  if (type == QAccessible::NoBoundary) {
    *start = 0, *end = length;
    return;
  }
  if (offset == length) {
    // The end of the text, where the caret is after typing or pasting, is on the last line and
    // ends the last word, sentence and paragraph, as in the toolkit's own text widgets; there is
    // no character there. After a line break it begins an empty line.
    if (type == QAccessible::CharBoundary) return;
    if (type != QAccessible::LineBoundary) {
      // Blanks at the end are no word.
      const char16_t last = length > 0 ? buffer.At(length - 1) : u'\n';
      if (!IsBreak(last) && (type != QAccessible::WordBoundary || !IsBlank(last)))
        Boundary(length - 1, type, start, end);
      return;
    }
  }
  const std::int32_t lo = std::max(0, offset - kScanCap);
  const std::int32_t hi = offset < length - kScanCap ? offset + kScanCap : length;
  switch (type) {
    case QAccessible::CharBoundary: {
      char16_t c = buffer.At(offset), n = buffer.At(offset + 1);
      bool two = offset + 1 < length &&
                 ((c == u'\r' && n == u'\n') || (IsHighSurrogate(c) && IsLowSurrogate(n)));
      *end = offset + (two ? 2 : 1);
      return;
    }
    case QAccessible::LineBoundary: {
      // A visual line, with its line break; the line after the last one is the last one.
      std::int32_t line = Box()->LineFromChar(offset);
      *start = Box()->LineIndex(line);
      std::int32_t next = Box()->LineIndex(line + 1);
      *end = next > *start ? next : length;
      return;
    }
    case QAccessible::ParagraphBoundary:
    case QAccessible::SentenceBoundary: {
      // A hard line with its line break.
      *start = buffer.FindBackward(offset, lo, IsBreak) + 1;
      std::int32_t brk = buffer.FindForward(offset, hi, IsBreak);
      *end = brk;
      if (brk < hi)
        *end =
            brk +
            ((buffer.At(brk) == u'\r' && brk + 1 < length && buffer.At(brk + 1) == u'\n') ? 2 : 1);
      // An offset on the LF of a CR LF belongs with the line the CR ends.
      if (buffer.At(offset) == u'\n' && offset > 0 && buffer.At(offset - 1) == u'\r') {
        *start = buffer.FindBackward(offset - 1, std::max(0, offset - 1 - kScanCap), IsBreak) + 1;
        *end = offset + 1;
      }
      return;
    }
    case QAccessible::WordBoundary:
    default: {
      int cls = Class(buffer.At(offset));
      if (cls == 2) {
        Boundary(offset, QAccessible::CharBoundary, start, end);
        if (buffer.At(offset) == u'\n' && offset > 0 && buffer.At(offset - 1) == u'\r')
          *start = offset - 1;
        return;
      }
      *start = buffer.FindBackward(offset, lo, [cls](char16_t c) { return Class(c) != cls; }) + 1;
      *end = buffer.FindForward(offset, hi, [cls](char16_t c) { return Class(c) != cls; });
      return;
    }
  }
}

QString CEditBoxAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int* startOffset, int* endOffset) const {
  Boundary(offset, boundaryType, startOffset, endOffset);
  return text(*startOffset, *endOffset);
}

QString CEditBoxAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int* startOffset, int* endOffset) const {
  int s = 0, e = 0;
  Boundary(offset, boundaryType, &s, &e);
  if (s <= 0) {
    *startOffset = *endOffset = 0;
    return QString();
  }
  // s - 1 is the last unit of the segment before. For words in "ab cd", offset 3 has s = 3, and
  // position 2 gives the blank.
  Boundary(s - 1, boundaryType, startOffset, endOffset);
  return text(*startOffset, *endOffset);
}

QString CEditBoxAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int* startOffset, int* endOffset) const {
  int s = 0, e = 0;
  Boundary(offset, boundaryType, &s, &e);
  int length = characterCount();
  if (e >= length) {
    *startOffset = *endOffset = length;
    return QString();
  }
  // The end is exclusive, so e is already the first unit of the next segment.
  Boundary(e, boundaryType, startOffset, endOffset);
  return text(*startOffset, *endOffset);
}

int CEditBoxAccessible::characterCount() const { return Box()->GetTextLength(); }

void CEditBoxAccessible::VisibleRange(std::int32_t* from, std::int32_t* to) const {
  const std::int32_t top = Box()->GetFirstVisibleLine();
  const std::int32_t height = std::max(1, Box()->CharRect(0).height());
  const std::int32_t lines = std::max(1, (Box()->viewport()->height() + height - 1) / height);
  *from = Box()->LineIndex(top);
  // The start of the line below the view; the last line stands for it when it is in view.
  const std::int32_t next = top > INT_MAX - lines ? INT_MAX : top + lines;
  const std::int32_t below = Box()->LineIndex(next);
  *to = Box()->LineFromChar(below) == next ? below : characterCount() + 1;
}

QRect CEditBoxAccessible::EdgeOfView(bool before) const {
  const QRect view = Box()->viewport()->geometry();
  const QPoint corner = before ? view.topLeft() : QPoint(view.left(), view.bottom() + 1);
  return QRect(Box()->mapToGlobal(corner), QSize(0, 0));
}

QRect CEditBoxAccessible::CellOnScreen(std::int32_t offset) const {
  QRect cell = Box()->CharRect(offset);
  return QRect(Box()->mapToGlobal(cell.topLeft()), cell.size());
}

// A character off the screen has no cell to show: its extents are the edge of the view it lies
// beyond, an empty rectangle, so that a range's extents are those of the part in view.
QRect CEditBoxAccessible::characterRect(int offset) const {
  offset = Clamp(offset, characterCount());
  std::int32_t from = 0, to = 0;
  VisibleRange(&from, &to);
  if (offset < from) return EdgeOfView(true);
  if (offset >= to) return EdgeOfView(false);
  return CellOnScreen(offset);
}

QRect CEditBoxAccessible::RangeExtents(int startOffset, int endOffset) const {
  const std::int32_t length = characterCount();
  if (endOffset == -1) endOffset = length;
  std::int32_t a = Clamp(startOffset, length), b = Clamp(endOffset, length);
  if (b <= a) return QRect();
  std::int32_t from = 0, to = 0;
  VisibleRange(&from, &to);
  if (b <= from) return EdgeOfView(true);
  if (a >= to) return EdgeOfView(false);
  a = std::max(a, from);
  b = std::min(b, to);
  // Line by line: a run of one line is as wide as from its first cell to its last.
  QRect all;
  int cells = 0;
  for (std::int32_t line = Box()->LineFromChar(a); a < b && cells < kMaxCells; ++line) {
    const std::int32_t next = Box()->LineIndex(line + 1);
    const std::int32_t last = std::min(b, next > a ? next : b) - 1;
    all |= CellOnScreen(a);
    all |= CellOnScreen(last);
    cells += 2;
    if (next <= a) break;
    a = next;
  }
  // A line cut by the lower edge of the view shows only in part.
  const QRect view = Box()->viewport()->geometry();
  return all & QRect(Box()->mapToGlobal(view.topLeft()), view.size());
}

int CEditBoxAccessible::offsetAtPoint(const QPoint& point) const {
  QPoint local = Box()->mapFromGlobal(point);
  // Both are in the box's coordinates, so a point on the frame or a scroll bar gives -1 and not
  // the nearest character.
  if (!Box()->viewport()->geometry().contains(local)) return -1;
  return Box()->CharFromPos(local);
}

void CEditBoxAccessible::scrollToSubstring(int startIndex, int endIndex) {
  const std::int32_t length = characterCount();
  Box()->ScrollToPos(Clamp(endIndex, length));
  Box()->ScrollToPos(Clamp(startIndex, length));
}

// The box has one format, so one run covers the whole text; clients read the run that contains
// an offset and stop reading text at its end.
QString CEditBoxAccessible::attributes(int, int* startOffset, int* endOffset) const {
  *startOffset = 0;
  *endOffset = characterCount();
  return QString();
}

void CEditBoxAccessible::deleteText(int startOffset, int endOffset) {
  replaceText(startOffset, endOffset, QString());
}

void CEditBoxAccessible::insertText(int offset, const QString& text) {
  replaceText(offset, offset, text);
}

void CEditBoxAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
  // A disabled box (its dialog's modal box is open) takes no edit, from the keyboard or not.
  if (!Box()->isEnabled()) return;
  const std::int32_t length = characterCount();
  std::int32_t from = Clamp(startOffset, length), to = Clamp(endOffset, length);
  if (to < from) std::swap(from, to);
  Box()->ReplaceRange(from, to, ToView(text));
}

namespace {

// Qt's AT-SPI bridge answers a request for the extents of a text range by asking for the cell of
// every offset from its start up to and including its end, whatever they are: INT_MAX - 1 to
// INT_MAX never ends, and a range of a million units takes seconds. This object takes the
// bridge's place on the accessibility bus and hands it every message but that one, which it
// answers itself from the range's part on screen (RangeExtents), or, for another widget's text,
// from the range clamped to the text and at most kMaxCells cells of it.
class CAtSpiRangeGuard : public QDBusVirtualObject {
 public:
  static constexpr const char* kPath = "/org/a11y/atspi/accessible";

  CAtSpiRangeGuard(QDBusVirtualObject* bridge) : m_bridge(bridge) { setParent(bridge); }

  QString introspect(const QString& path) const override {
    return m_bridge ? m_bridge->introspect(path) : QString();
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (!m_bridge) return false;
    if (message.type() == QDBusMessage::MethodCallMessage &&
        message.interface() == QLatin1String("org.a11y.atspi.Text") &&
        message.member() == QLatin1String("GetRangeExtents") && message.signature() == "iiu")
      return AnswerRangeExtents(message, connection);
    return m_bridge->handleMessage(message, connection);
  }

 private:
  static QAccessibleInterface* Target(const QString& path) {
    const QString id = path.section(u'/', -1);
    bool ok = false;
    const uint number = id.toUInt(&ok);
    if (!ok || path.section(u'/', 0, -2) != QLatin1String(kPath)) return nullptr;
    return QAccessible::accessibleInterface(number);
  }

  // The top-level window a coordinate of kind "window" is relative to.
  static QAccessibleInterface* WindowOf(QAccessibleInterface* iface) {
    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    while (iface != nullptr && iface->role() != QAccessible::Dialog &&
           iface->role() != QAccessible::Window && iface->parent() != nullptr &&
           iface->parent()->object() != app->object())
      iface = iface->parent();
    return iface;
  }

  static QRect Clamped(QAccessibleTextInterface* text, int start, int end) {
    const int length = text->characterCount();
    if (end == -1) end = length;
    start = std::clamp(start, 0, length);
    end = std::clamp(end, 0, std::min(length, start + kMaxCells));
    QRect all;
    for (int i = start; i < end; ++i) all |= text->characterRect(i);
    return all;
  }

  bool AnswerRangeExtents(const QDBusMessage& message, const QDBusConnection& connection) {
    QAccessibleInterface* iface = Target(message.path());
    QAccessibleTextInterface* text = iface != nullptr ? iface->textInterface() : nullptr;
    if (text == nullptr) return m_bridge->handleMessage(message, connection);
    const QList<QVariant> args = message.arguments();
    const int start = args.at(0).toInt(), end = args.at(1).toInt();
    const uint coordType = args.at(2).toUInt();
    QAccessibleInterface* origin = nullptr;
    if (coordType == 1)  // relative to the window
      origin = WindowOf(iface);
    else if (coordType == 2)  // relative to the parent
      origin = iface->parent();
    else if (coordType != 0)  // screen
      return false;
    const int length = text->characterCount();
    const int to = end == -1 ? length : std::clamp(end, 0, length);
    QRect r(-1, -1, 0, 0);  // an empty range, as the bridge answers it
    if (to > std::clamp(start, 0, length)) {
      auto* box = dynamic_cast<CEditBoxAccessible*>(text);
      r = box != nullptr ? box->RangeExtents(start, end) : Clamped(text, start, end);
      if (origin != nullptr) r.translate(-origin->rect().topLeft());
    }
    connection.send(message.createReply(QList<QVariant>{r.x(), r.y(), r.width(), r.height()}));
    return true;
  }

  QPointer<QDBusVirtualObject> m_bridge;
};

// Puts the guard in front of the bridge once the bridge is on the bus; true when it is there.
bool GuardTheBridge() {
  QDBusConnection bus(QStringLiteral("a11y"));
  if (!bus.isConnected()) return false;
  auto* registered = qobject_cast<QDBusVirtualObject*>(
      bus.objectRegisteredAt(QLatin1String(CAtSpiRangeGuard::kPath)));
  if (registered == nullptr) return false;
  if (dynamic_cast<CAtSpiRangeGuard*>(registered) != nullptr) return true;
  auto* guard = new CAtSpiRangeGuard(registered);
  bus.unregisterObject(QLatin1String(CAtSpiRangeGuard::kPath));
  if (bus.registerVirtualObject(QLatin1String(CAtSpiRangeGuard::kPath), guard,
                                QDBusConnection::SubPath))
    return true;
  bus.registerVirtualObject(QLatin1String(CAtSpiRangeGuard::kPath), registered,
                            QDBusConnection::SubPath);
  delete guard;
  return false;
}

// The bridge connects to the accessibility bus on its own time, after the toolkit learns that
// assistive tools are on (at start, or when a screen reader starts later), and registers once
// connected. From then on the guard is tried every 20 ms until it stands, for at
// most half a minute each time.
void InstallGuard() {
  static QPointer<QTimer> timer;
  static int tries = 0;
  if (qApp == nullptr) return;
  if (timer == nullptr) {
    timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [] {
      if (GuardTheBridge() || ++tries >= 1500) timer->stop();
    });
  }
  tries = 0;
  if (!timer->isActive()) timer->start();
  QMetaObject::invokeMethod(
      timer,
      [] {
        if (GuardTheBridge()) timer->stop();
      },
      Qt::QueuedConnection);
}

class CGuardOnActivation : public QAccessible::ActivationObserver {
 public:
  void accessibilityActiveChanged(bool active) override {
    if (active) InstallGuard();
  }
};

void WatchActivation() {
  static CGuardOnActivation observer;
  static const bool installed = (QAccessible::installActivationObserver(&observer), true);
  (void)installed;
}

}  // namespace

QAccessibleInterface* EditBoxAccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("CEditBox") && object && object->isWidgetType())
    if (auto* box = qobject_cast<CEditBox*>(object)) {
      WatchActivation();
      InstallGuard();
      return new CEditBoxAccessible(box);
    }
  return nullptr;
}

}  // namespace vellum::editbox

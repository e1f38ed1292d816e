#include "platform/ui/editbox/clipboard.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/sys/memory.h"
#include "platform/sys/parts.h"
#include "platform/sys/scan.h"
#include "platform/sys/utf.h"
#include "platform/ui/editbox/textbuffer.h"

namespace vellum::editbox {

// ---- The copy ----------------------------------------------------------------------------------

namespace {
using Clock = std::chrono::steady_clock;
const QString kTextPlain = QStringLiteral("text/plain");
const QString kTextPlainUtf8 = QStringLiteral("text/plain;charset=utf-8");
}  // namespace

CClipboardText::CClipboardText(std::shared_ptr<const SClipboardCopy> copy)
    : m_copy(std::move(copy)) {}

QStringList CClipboardText::formats() const { return {kTextPlain, kTextPlainUtf8}; }

bool CClipboardText::hasFormat(const QString& mimeType) const {
  return mimeType == kTextPlain || mimeType == kTextPlainUtf8;
}

void SClipboardCopy::AppendUnits(CUnits& out) const {
  if (wide) {
    out.Append(units.data(), units.size());
    return;
  }
  const auto bytes = static_cast<std::size_t>(utf8.size());
  char16_t* dst = out.Reserve(bytes);
  out.Commit(utf::ActiveKernel().utf8ToUtf16(utf8.constData(), bytes, dst, bytes).written);
}

QByteArray SClipboardCopy::Utf8() const {
  if (!wide) return utf8;
  const utf::Kernel& kernel = utf::ActiveKernel();
  const std::uint64_t bytes = kernel.utf8LengthOfUtf16(units.data(), units.size());
  if (bytes > std::uint64_t(std::numeric_limits<qsizetype>::max())) throw std::bad_alloc();
  QByteArray out(qsizetype(bytes), Qt::Uninitialized);
  const utf::Progress p = kernel.utf16ToUtf8(units.data(), units.size(), out.data(), bytes);
  out.truncate(qsizetype(p.written));
  return out;
}

QVariant CClipboardText::retrieveData(const QString& mimeType, QMetaType type) const {
  if (!hasFormat(mimeType)) return {};
  const SClipboardCopy& copy = *m_copy;
  // Called from the toolkit's event handling: a copy that does not fit is refused, not thrown.
  try {
    const utf::Kernel& kernel = utf::ActiveKernel();
    if (type.id() == QMetaType::QString) {
      if (copy.wide)
        return QString(reinterpret_cast<const QChar*>(copy.units.data()),
                       qsizetype(copy.units.size()));
      QString text(copy.utf8.size(), Qt::Uninitialized);
      const utf::Progress p =
          kernel.utf8ToUtf16(copy.utf8.constData(), std::size_t(copy.utf8.size()),
                             reinterpret_cast<char16_t*>(text.data()), std::size_t(text.size()));
      text.truncate(qsizetype(p.written));
      return text;
    }
    // The toolkit may go on sending the bytes after this copy is gone.
    QByteArray bytes = copy.Utf8();
    if (copy.block || copy.storage) bytes.detach();
    return bytes;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

// ---- The copy on X11 ---------------------------------------------------------------------------

namespace {

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// The atom of `name` on `conn`, XCB_NONE when the server gives none.
xcb_atom_t InternAtom(xcb_connection_t* conn, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = r != nullptr ? r->atom : XCB_NONE;
  std::free(r);
  return atom;
}

// Owns CLIPBOARD and PRIMARY for the copies on a connection and thread of its own, and serves them
// in pieces of a size the X server and the readers keep reusing: the toolkit's own owner sends
// the whole of a big copy in pieces as large as a request may be, each new memory to both.
class CSelectionOwner {
 public:
  static CSelectionOwner& Instance() {
    static CSelectionOwner owner;
    return owner;
  }

  // Takes both selections for `copy`; false when there is no connection, or the server gave them
  // to another.
  bool Offer(std::shared_ptr<const SClipboardCopy> copy);
  // The copy while the program owns CLIPBOARD with it, else nullptr.
  std::shared_ptr<const SClipboardCopy> Current() {
    std::lock_guard guard(m_lock);
    return m_clipboard;
  }

 private:
  static constexpr std::size_t kPiece = std::size_t{1} << 20;
  static constexpr auto kReaderTimeout = std::chrono::seconds(10);

  struct STransfer {
    std::shared_ptr<const SClipboardCopy> copy;  // whose pages `bytes` may be
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    QByteArray bytes;
    std::size_t offset;
    Clock::time_point last;
  };

  CSelectionOwner();
  ~CSelectionOwner();
  xcb_atom_t Atom(const char* name);
  void Run();
  void OnRequest(const xcb_selection_request_event_t& req);
  void OnClear(const xcb_selection_clear_event_t& clear);
  void OnPropertyDeleted(const xcb_property_notify_event_t& e);
  void Notify(const xcb_selection_request_event_t& req, xcb_atom_t property);
  // At the end of the program: a clipboard manager, where there is one, is asked to keep the text
  // the program owns, and given up to 3 s to take it.
  void HandOver();

  xcb_connection_t* m_conn = nullptr;
  xcb_window_t m_window = XCB_NONE;
  xcb_atom_t m_clipboardAtom = XCB_NONE, m_targets = XCB_NONE, m_utf8String = XCB_NONE,
             m_textPlainUtf8 = XCB_NONE, m_textPlain = XCB_NONE, m_text = XCB_NONE,
             m_incr = XCB_NONE;
  int m_wake = -1;
  std::mutex m_lock;
  std::shared_ptr<const SClipboardCopy> m_clipboard, m_primary;
  bool m_saved = false;
  std::condition_variable m_savedOrGone;
  std::vector<STransfer> m_transfers;  // the owner thread's own
  std::thread m_thread;
};

CSelectionOwner::CSelectionOwner() {
  int screenNumber = 0;
  m_conn = xcb_connect(nullptr, &screenNumber);
  if (m_conn == nullptr || xcb_connection_has_error(m_conn)) return;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_conn));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return;
  m_window = xcb_generate_id(m_conn);
  xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_window, it.data->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  m_clipboardAtom = Atom("CLIPBOARD");
  m_targets = Atom("TARGETS");
  m_utf8String = Atom("UTF8_STRING");
  m_textPlainUtf8 = Atom("text/plain;charset=utf-8");
  m_textPlain = Atom("text/plain");
  m_text = Atom("TEXT");
  m_incr = Atom("INCR");
  m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_wake < 0 || m_incr == XCB_NONE) return;
  m_thread = std::thread([this] { Run(); });
}

CSelectionOwner::~CSelectionOwner() {
  if (m_thread.joinable()) {
    HandOver();
    const std::uint64_t one = 1;
    if (write(m_wake, &one, sizeof one) < 0) {
    }
    m_thread.join();
  }
  if (m_wake >= 0) close(m_wake);
  if (m_conn != nullptr) xcb_disconnect(m_conn);
}

xcb_atom_t CSelectionOwner::Atom(const char* name) { return InternAtom(m_conn, name); }

void CSelectionOwner::HandOver() {
  if (Current() == nullptr) return;
  const xcb_atom_t manager = Atom("CLIPBOARD_MANAGER");
  xcb_get_selection_owner_reply_t* r =
      xcb_get_selection_owner_reply(m_conn, xcb_get_selection_owner(m_conn, manager), nullptr);
  const bool present = r != nullptr && r->owner != XCB_NONE;
  std::free(r);
  if (!present) return;
  {
    std::lock_guard guard(m_lock);
    m_saved = false;
  }
  // The manager asks for the text, which the owner thread serves, and then answers.
  xcb_convert_selection(m_conn, m_window, manager, Atom("SAVE_TARGETS"), Atom("_VELLUM_SAVED"),
                        XCB_CURRENT_TIME);
  xcb_flush(m_conn);
  std::unique_lock guard(m_lock);
  m_savedOrGone.wait_for(guard, std::chrono::seconds(3), [this] { return m_saved; });
}

bool CSelectionOwner::Offer(std::shared_ptr<const SClipboardCopy> copy) {
  if (!m_thread.joinable()) return false;
  {
    std::lock_guard guard(m_lock);
    m_clipboard = m_primary = copy;
  }
  // The server's own time: a selection taken with the toolkit's idea of it can be refused.
  xcb_set_selection_owner(m_conn, m_window, m_clipboardAtom, XCB_CURRENT_TIME);
  xcb_set_selection_owner(m_conn, m_window, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
  xcb_get_selection_owner_reply_t* r = xcb_get_selection_owner_reply(
      m_conn, xcb_get_selection_owner(m_conn, m_clipboardAtom), nullptr);
  const bool ours = r != nullptr && r->owner == m_window;
  std::free(r);
  if (!ours) {
    std::lock_guard guard(m_lock);
    m_clipboard = m_primary = nullptr;
  }
  return ours;
}

void CSelectionOwner::Run() {
  for (;;) {
    xcb_flush(m_conn);
    int timeout = -1;
    if (!m_transfers.empty()) timeout = 1000;
    pollfd fds[2] = {{xcb_get_file_descriptor(m_conn), POLLIN, 0}, {m_wake, POLLIN, 0}};
    poll(fds, 2, timeout);
    if (fds[1].revents & POLLIN) return;
    if (xcb_connection_has_error(m_conn)) return;
    while (xcb_generic_event_t* e = xcb_poll_for_event(m_conn)) {
      switch (e->response_type & 0x7F) {
        case XCB_SELECTION_REQUEST:
          OnRequest(*reinterpret_cast<xcb_selection_request_event_t*>(e));
          break;
        case XCB_SELECTION_CLEAR:
          OnClear(*reinterpret_cast<xcb_selection_clear_event_t*>(e));
          break;
        case XCB_PROPERTY_NOTIFY:
          OnPropertyDeleted(*reinterpret_cast<xcb_property_notify_event_t*>(e));
          break;
        case XCB_SELECTION_NOTIFY: {
          // The clipboard manager has taken the text (or refused it).
          std::lock_guard guard(m_lock);
          m_saved = true;
          m_savedOrGone.notify_all();
          break;
        }
        default:
          break;
      }
      std::free(e);
    }
    // A reader that stopped taking the pieces is forgotten.
    const auto now = Clock::now();
    std::erase_if(m_transfers, [&](const STransfer& t) { return now - t.last > kReaderTimeout; });
  }
}

void CSelectionOwner::Notify(const xcb_selection_request_event_t& req, xcb_atom_t property) {
  xcb_selection_notify_event_t n{};
  n.response_type = XCB_SELECTION_NOTIFY;
  n.time = req.time;
  n.requestor = req.requestor;
  n.selection = req.selection;
  n.target = req.target;
  n.property = property;
  xcb_send_event(m_conn, 0, req.requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&n));
}

void CSelectionOwner::OnRequest(const xcb_selection_request_event_t& req) {
  std::shared_ptr<const SClipboardCopy> copy;
  {
    std::lock_guard guard(m_lock);
    copy = req.selection == m_clipboardAtom    ? m_clipboard
           : req.selection == XCB_ATOM_PRIMARY ? m_primary
                                               : nullptr;
  }
  const xcb_atom_t property = req.property != XCB_NONE ? req.property : req.target;
  if (copy == nullptr) return Notify(req, XCB_NONE);
  if (req.target == m_targets) {
    const xcb_atom_t targets[] = {m_targets,   m_utf8String, m_textPlainUtf8,
                                  m_textPlain, m_text,       XCB_ATOM_STRING};
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, req.requestor, property, XCB_ATOM_ATOM, 32,
                        std::size(targets), targets);
    return Notify(req, property);
  }
  QByteArray bytes;
  xcb_atom_t type = req.target;
  try {
    if (req.target == m_utf8String || req.target == m_textPlainUtf8 || req.target == m_textPlain ||
        req.target == m_text) {
      if (req.target == m_text) type = m_utf8String;
      bytes = copy->Utf8();
    } else if (req.target == XCB_ATOM_STRING) {
      // Latin-1, as X11 defines STRING: what it cannot hold becomes '?'.
      CUnits units;
      copy->AppendUnits(units);
      bytes = QByteArray(qsizetype(units.Size()), Qt::Uninitialized);
      const std::u16string_view view = units.View();
      for (std::size_t i = 0; i < view.size(); ++i)
        bytes[qsizetype(i)] = view[i] < 0x100 ? static_cast<char>(view[i]) : '?';
    } else {
      return Notify(req, XCB_NONE);
    }
  } catch (const std::bad_alloc&) {
    return Notify(req, XCB_NONE);
  }
  if (static_cast<std::size_t>(bytes.size()) <= kPiece) {
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, req.requestor, property, type, 8,
                        static_cast<std::uint32_t>(bytes.size()), bytes.constData());
    return Notify(req, property);
  }
  // In pieces: the reader deletes the property for each next one.
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(m_conn, req.requestor, XCB_CW_EVENT_MASK, &events);
  const auto size = static_cast<std::uint32_t>(
      std::min<qsizetype>(bytes.size(), std::numeric_limits<std::uint32_t>::max()));
  xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, req.requestor, property, m_incr, 32, 1, &size);
  std::erase_if(m_transfers, [&](const STransfer& t) {
    return t.requestor == req.requestor && t.property == property;
  });
  m_transfers.push_back({copy, req.requestor, property, type, std::move(bytes), 0, Clock::now()});
  Notify(req, property);
}

void CSelectionOwner::OnPropertyDeleted(const xcb_property_notify_event_t& e) {
  if (e.state != XCB_PROPERTY_DELETE) return;
  for (auto it = m_transfers.begin(); it != m_transfers.end(); ++it) {
    if (it->requestor != e.window || it->property != e.atom) continue;
    const std::size_t n = std::min(kPiece, static_cast<std::size_t>(it->bytes.size()) - it->offset);
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->type, 8,
                        static_cast<std::uint32_t>(n), it->bytes.constData() + it->offset);
    it->offset += n;
    it->last = Clock::now();
    if (n == 0) {
      // The empty piece was the last.
      const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
      xcb_change_window_attributes(m_conn, it->requestor, XCB_CW_EVENT_MASK, &none);
      m_transfers.erase(it);
    }
    return;
  }
}

void CSelectionOwner::OnClear(const xcb_selection_clear_event_t& clear) {
  // A clear that a newer copy has overtaken leaves the selection ours.
  xcb_get_selection_owner_reply_t* r = xcb_get_selection_owner_reply(
      m_conn, xcb_get_selection_owner(m_conn, clear.selection), nullptr);
  const bool stillOurs = r != nullptr && r->owner == m_window;
  std::free(r);
  if (stillOurs) return;
  std::lock_guard guard(m_lock);
  if (clear.selection == m_clipboardAtom) m_clipboard = nullptr;
  if (clear.selection == XCB_ATOM_PRIMARY) m_primary = nullptr;
}

}  // namespace

constexpr std::uint64_t kMapFrom = std::uint64_t{1} << 20;

// Whether well-formed UTF-8 holds U+FFFD (EF BF BD); the search for its first byte runs at memory
// speed, where text without it has none.
bool HasReplacementCharacter(const char* p, const char* end) {
  while ((p = static_cast<const char*>(std::memchr(p, 0xEF, std::size_t(end - p)))) != nullptr) {
    if (end - p >= 3 && p[1] == '\xBF' && p[2] == '\xBD') return true;
    ++p;
  }
  return false;
}

namespace {

// Units below 0x100, kept as bytes: each is one byte of UTF-8 below 0x80 and two from there on.
// Runs of ASCII, as Base64 is, go through in blocks without a look at each byte.
constexpr std::size_t kAsciiBlock = 64;

bool AsciiBlock(const unsigned char* p) {
  unsigned char any = 0;
  for (std::size_t i = 0; i < kAsciiBlock; ++i) any |= p[i];
  return any < 0x80;
}

std::size_t Utf8LengthOfBytes(const unsigned char* p, std::size_t n) {
  std::size_t length = n;
  for (std::size_t i = 0; i < n; ++i) length += p[i] >> 7;
  return length;
}

char* BytesToUtf8(const unsigned char* p, std::size_t n, char* out) {
  std::size_t i = 0;
  while (i < n) {
    if (n - i >= kAsciiBlock && AsciiBlock(p + i)) {
      std::memcpy(out, p + i, kAsciiBlock);
      out += kAsciiBlock;
      i += kAsciiBlock;
      continue;
    }
    const std::size_t end = std::min(n, i + kAsciiBlock);
    for (; i < end; ++i) {
      const unsigned char c = p[i];
      if (c < 0x80) {
        *out++ = static_cast<char>(c);
      } else {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
      }
    }
  }
  return out;
}

}  // namespace

// A run of the text to copy and where its UTF-8 goes. Runs of bytes are cut into slices, so that
// the passes over a big text can go in parts; a run of UTF-16 units stays whole, since a cut could
// part a surrogate pair.
struct SCopySlice {
  const unsigned char* bytes;
  const char16_t* units;
  std::size_t length;
  std::uint64_t utf8 = 0;    // its UTF-8 length
  std::uint64_t offset = 0;  // where its UTF-8 begins
};

constexpr std::size_t kCopySlice = std::size_t{1} << 20;

namespace {

// Makes the copy the clipboard's and the primary selection's.
void OfferCopy(const std::shared_ptr<SClipboardCopy>& copy) {
  if (OnX11() && CSelectionOwner::Instance().Offer(copy)) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  auto* main = new CClipboardText(copy);
  auto* primary =
      clipboard->supportsSelection() ? new (std::nothrow) CClipboardText(copy) : nullptr;
  clipboard->setMimeData(main, QClipboard::Clipboard);
  if (primary != nullptr) clipboard->setMimeData(primary, QClipboard::Selection);
}

}  // namespace

void PutOnClipboard(const CTextBuffer& buffer, std::int32_t from, std::int32_t to) {
  auto copy = std::make_shared<SClipboardCopy>();
  // A big run of ASCII in the text the program set is its own UTF-8, and those bytes never
  // change: the copy is served from where they lie.
  if (const CTextBuffer::Span whole = buffer.SpanAt(from);
      to - from >= static_cast<std::int32_t>(kMapFrom) && whole.length >= to - from) {
    std::shared_ptr<const void> storage = buffer.SpanStorage(whole);
    const auto n = static_cast<std::size_t>(to - from);
    const char* bytes = reinterpret_cast<const char*>(whole.bytes);
    if (storage != nullptr && ScanBytes(bytes, n).ascii) {
      copy->storage = std::move(storage);
      copy->utf8 = QByteArray::fromRawData(bytes, qsizetype(n));
      OfferCopy(copy);
      return;
    }
  }
  // UTF-8 is what other programs ask for, in half the room or less: it is made once, here.
  const utf::Kernel& kernel = utf::ActiveKernel();
  std::vector<SCopySlice> slices;
  for (std::int32_t pos = from; pos < to;) {
    const CTextBuffer::Span span = buffer.SpanAt(pos);
    const auto n = static_cast<std::size_t>(std::min(span.length, to - pos));
    if (span.bytes != nullptr) {
      for (std::size_t at = 0; at < n; at += kCopySlice)
        slices.push_back({span.bytes + at, nullptr, std::min(kCopySlice, n - at)});
    } else {
      slices.push_back({nullptr, span.units, n});
    }
    pos += static_cast<std::int32_t>(n);
  }
  // Each slice's length, then its place, then its UTF-8: the first and the last in parts.
  std::uint64_t total = 0;
  for (const SCopySlice& slice : slices) total += slice.length;
  const int parts =
      std::min<int>(PassParts(static_cast<std::size_t>(total)), static_cast<int>(slices.size()));
  auto forEachSlice = [&](auto&& f) {
    RunPassParts(parts, [&](int i) {
      const std::size_t begin = slices.size() * static_cast<std::size_t>(i) / parts;
      const std::size_t end = slices.size() * static_cast<std::size_t>(i + 1) / parts;
      for (std::size_t k = begin; k < end; ++k) f(slices[k]);
    });
  };
  forEachSlice([&](SCopySlice& slice) {
    slice.utf8 = slice.bytes != nullptr ? Utf8LengthOfBytes(slice.bytes, slice.length)
                                        : kernel.utf8LengthOfUtf16(slice.units, slice.length);
  });
  std::uint64_t bytes = 0;
  for (SCopySlice& slice : slices) {
    slice.offset = bytes;
    bytes += slice.utf8;
  }
  if (bytes > std::uint64_t(std::numeric_limits<qsizetype>::max())) throw std::bad_alloc();
  if (bytes >= kMapFrom) {
    // Mapped whole at once: the system takes the pages in one go, not a fault at a time.
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    copy->block.reset(static_cast<char*>(pages), [bytes](char* p) { munmap(p, bytes); });
    copy->utf8 = QByteArray::fromRawData(copy->block.get(), qsizetype(bytes));
  } else {
    copy->utf8 = QByteArray(qsizetype(bytes), Qt::Uninitialized);
  }
  char* const begin = bytes >= kMapFrom ? copy->block.get() : copy->utf8.data();
  std::atomic<bool> replacement{false};
  forEachSlice([&](const SCopySlice& slice) {
    char* out = begin + slice.offset;
    if (slice.bytes != nullptr) {
      // Bytes below 0x100 make no EF, so no U+FFFD.
      BytesToUtf8(slice.bytes, slice.length, out);
    } else {
      kernel.utf16ToUtf8(slice.units, slice.length, out, slice.utf8);
      if (HasReplacementCharacter(out, out + slice.utf8))
        replacement.store(true, std::memory_order_relaxed);
    }
  });
  // An unpaired surrogate, or a pair split between two pieces of the text, came out as U+FFFD,
  // which the UTF-8 cannot tell from a U+FFFD of the text: then the units themselves are kept,
  // and the UTF-8 made from them whole when asked for.
  if (replacement.load()) {
    copy->utf8 = QByteArray();
    copy->block.reset();
    copy->wide = true;
    buffer.Copy(from, to, copy->units);
  }
  OfferCopy(copy);
}

// ---- Units and their decoding ------------------------------------------------------------------

CUnits::CUnits(CUnits&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)),
      m_narrow(std::exchange(other.m_narrow, true)) {}

CUnits& CUnits::operator=(CUnits&& other) noexcept {
  if (this != &other) {
    Release();
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_capacity = std::exchange(other.m_capacity, 0);
    m_narrow = std::exchange(other.m_narrow, true);
  }
  return *this;
}

void CUnits::Grow(std::size_t n, std::size_t width) {
  if (m_capacity - m_size >= n) return;
  const std::size_t kMax = std::numeric_limits<std::size_t>::max() / width / 2;
  if (n > kMax - m_size) throw std::bad_alloc();
  const std::size_t capacity = std::max(m_size + n, std::min(kMax, m_capacity + m_capacity / 2));
  // realloc moves the pages of a big block without copying them.
  void* p = std::realloc(m_data, capacity * width);
  if (p == nullptr) throw std::bad_alloc();
  m_data = p;
  m_capacity = capacity;
}

void CUnits::Widen() {
  if (!m_narrow) return;
  if (m_size == 0) {
    Release();
    m_narrow = false;
    return;
  }
  const std::size_t capacity = std::max<std::size_t>(m_capacity, 1);
  if (capacity > std::numeric_limits<std::size_t>::max() / sizeof(char16_t) / 2)
    throw std::bad_alloc();
  auto* units = static_cast<char16_t*>(std::malloc(capacity * sizeof(char16_t)));
  if (units == nullptr) throw std::bad_alloc();
  const auto* bytes = static_cast<const unsigned char*>(m_data);
  for (std::size_t i = 0; i < m_size; ++i) units[i] = bytes[i];
  std::free(m_data);
  m_data = units;
  m_capacity = capacity;
  m_narrow = false;
}

char16_t* CUnits::Reserve(std::size_t n) {
  Widen();
  Grow(n, sizeof(char16_t));
  return static_cast<char16_t*>(m_data) + m_size;
}

unsigned char* CUnits::ReserveBytes(std::size_t n) {
  Grow(n, 1);
  return static_cast<unsigned char*>(m_data) + m_size;
}

std::u16string_view CUnits::View() {
  Widen();
  return {static_cast<const char16_t*>(m_data), m_size};
}

void CUnits::Release() noexcept {
  std::free(m_data);
  m_data = nullptr;
  m_size = m_capacity = 0;
  m_narrow = true;
}

bool CharsetOfTarget(std::string_view name, ECharset* charset) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  };
  if (name == "UTF8_STRING") {
    *charset = ECharset::Utf8;
    return true;
  }
  if (name == "STRING") {
    *charset = ECharset::Latin1;  // as X11 defines it
    return true;
  }
  std::string type = lower(name);
  type.erase(std::remove(type.begin(), type.end(), ' '), type.end());
  if (type == "text/plain" || type == "text/plain;charset=utf-8" ||
      type == "text/plain;charset=utf8" || type == "text/plain;charset=us-ascii") {
    *charset = ECharset::Utf8;
    return true;
  }
  static constexpr struct {
    const char* name;
    ECharset charset;
  } kTypes[] = {
      {"text/plain;charset=utf-16", ECharset::Utf16},
      {"text/plain;charset=utf-16le", ECharset::Utf16Le},
      {"text/plain;charset=utf-16be", ECharset::Utf16Be},
      {"text/plain;charset=iso-8859-1", ECharset::Latin1},
      {"text/plain;charset=iso8859-1", ECharset::Latin1},
      {"text/plain;charset=latin1", ECharset::Latin1},
  };
  for (const auto& t : kTypes)
    if (type == t.name) {
      *charset = t.charset;
      return true;
    }
  return false;
}

namespace {

// The length of the UTF-8 sequence a lead byte starts; 1 for a byte that starts none.
std::size_t SequenceLength(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 1;
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

void CTextDecoder::Expect(std::size_t bytes) {
  std::size_t units =
      m_charset == ECharset::Utf8 || m_charset == ECharset::Latin1 ? bytes : bytes / 2;
  // What an owner announces is not taken for more than a big text: the room grows as the text
  // arrives anyway, without copying.
  units = std::min<std::size_t>(units, std::size_t{1} << 26);
  // UTF-8 and Latin-1 begin as bytes: ASCII, and all of Latin-1, stays so.
  if (m_units.Narrow() && (m_charset == ECharset::Utf8 || m_charset == ECharset::Latin1)) {
    m_units.ReserveBytes(units);
  } else {
    m_units.Reserve(units);
  }
}

void CTextDecoder::Append(const char* data, std::size_t n) {
  const auto* s = reinterpret_cast<const unsigned char*>(data);
  if (m_charset == ECharset::Utf8) {
    AppendUtf8(s, n);
  } else if (m_charset == ECharset::Latin1 && m_units.Narrow()) {
    if (n != 0) std::memcpy(m_units.ReserveBytes(n), s, n);
    m_units.Commit(n);
  } else if (m_charset == ECharset::Latin1) {
    char16_t* out = m_units.Reserve(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = s[i];
    m_units.Commit(n);
  } else {
    AppendUtf16(s, n);
  }
}

void CTextDecoder::AppendUtf8(const unsigned char* s, std::size_t n) {
  const utf::Kernel& kernel = utf::ActiveKernel();
  if (m_carried != 0) {
    // The rest of the split character: the continuation bytes it still needs, as far as they go.
    const std::size_t need = SequenceLength(m_carry[0]) - m_carried;
    std::size_t k = 0;
    while (k < need && k < n && IsContinuation(s[k])) m_carry[m_carried + k] = s[k], ++k;
    m_carried += k;
    s += k;
    n -= k;
    if (k == need || n != 0) {
      char16_t* out = m_units.Reserve(m_carried);
      m_units.Commit(
          kernel.utf8ToUtf16(reinterpret_cast<const char*>(m_carry), m_carried, out, m_carried)
              .written);
      m_carried = 0;
    } else {
      return;  // the piece ended inside the character again
    }
  }
  // A character the piece ends inside waits for the next piece.
  std::size_t j = n;
  while (j > 0 && n - j < 3 && IsContinuation(s[j - 1])) --j;
  std::size_t keep = 0;
  if (j > 0 && n - (j - 1) < SequenceLength(s[j - 1])) keep = n - (j - 1);
  const std::size_t whole = n - keep;
  // ASCII goes in as bytes while the units are narrow; the first other byte widens them.
  std::size_t ascii = 0;
  if (m_units.Narrow()) {
    while (ascii + kAsciiBlock <= whole && AsciiBlock(s + ascii)) ascii += kAsciiBlock;
    while (ascii < whole && s[ascii] < 0x80) ++ascii;
    if (ascii != 0) std::memcpy(m_units.ReserveBytes(ascii), s, ascii);
    m_units.Commit(ascii);
  }
  if (whole != ascii) {
    const std::size_t k = whole - ascii;
    char16_t* out = m_units.Reserve(k);
    m_units.Commit(kernel.utf8ToUtf16(reinterpret_cast<const char*>(s + ascii), k, out, k).written);
  }
  if (keep != 0) std::memcpy(m_carry, s + whole, keep);
  m_carried = keep;
}

void CTextDecoder::AppendUtf16(const unsigned char* s, std::size_t n) {
  if (m_carried != 0 && n != 0) {
    m_carry[1] = s[0];
    ++s, --n;
    m_carried = 2;
  }
  if (!m_started && m_charset == ECharset::Utf16 && m_carried + n >= 2) {
    const unsigned char b0 = m_carried ? m_carry[0] : s[0];
    const unsigned char b1 = m_carried ? m_carry[1] : s[1];
    m_started = true;
    if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE)) {
      m_charset = b0 == 0xFE ? ECharset::Utf16Be : ECharset::Utf16Le;
      if (m_carried)
        m_carried = 0;
      else
        s += 2, n -= 2;
    }
  }
  const bool big = m_charset == ECharset::Utf16Be;
  auto unit = [big](unsigned char a, unsigned char b) {
    return static_cast<char16_t>(big ? (a << 8) | b : (b << 8) | a);
  };
  if (m_carried == 2) {
    *m_units.Reserve(1) = unit(m_carry[0], m_carry[1]);
    m_units.Commit(1);
    m_carried = 0;
  }
  const std::size_t units = n / 2;
  char16_t* out = m_units.Reserve(units);
  if (!big) {
    if (units != 0) std::memcpy(out, s, units * 2);
  } else {
    for (std::size_t i = 0; i < units; ++i) out[i] = unit(s[2 * i], s[2 * i + 1]);
  }
  m_units.Commit(units);
  if (n % 2) {
    m_carry[0] = s[n - 1];
    m_carried = 1;
  }
}

void CTextDecoder::Finish() {
  if (m_charset == ECharset::Utf8 && m_carried != 0) {
    char16_t* out = m_units.Reserve(m_carried);
    m_units.Commit(
        utf::ActiveKernel()
            .utf8ToUtf16(reinterpret_cast<const char*>(m_carry), m_carried, out, m_carried)
            .written);
  }
  m_carried = 0;
}

// ---- The paste on X11 --------------------------------------------------------------------------

namespace {

constexpr std::size_t kMaxPasteUnits = 0x7FFFFFFF;

// One request for the clipboard's text, on a connection of its own: the toolkit's event handling
// never sees its events, and its waits are bounded by silence, not by the transfer's length.
class CSelectionReader {
 public:
  CSelectionReader() : m_conn(xcb_connect(nullptr, &m_screenNumber)) {}
  ~CSelectionReader() {
    if (m_conn != nullptr) xcb_disconnect(m_conn);
  }

  // Reads the text, or only whether there is one.
  SPasteResult Read(bool probeOnly);

 private:
  xcb_atom_t Atom(const char* name);
  bool Open();
  // Waits for an event that satisfies `want` until the owner has been silent for the stall
  // limit; nullptr when it has, or when the connection broke.
  template <class Want>
  xcb_generic_event_t* WaitFor(Want want);
  // Asks for the selection in `target`; false when the owner refused or did not answer.
  bool Convert(xcb_atom_t target);
  // The property the owner answered in, whole: `deliver` gets its type and each piece of its
  // bytes (the pieces of an incremental transfer one by one). False when the transfer broke off.
  template <class Deliver>
  bool ReceiveProperty(Deliver deliver, bool* incremental);

  xcb_connection_t* m_conn;
  int m_screenNumber = 0;
  xcb_window_t m_window = XCB_NONE;
  xcb_atom_t m_clipboard = XCB_NONE;
  xcb_atom_t m_property = XCB_NONE;
  xcb_atom_t m_incr = XCB_NONE;
  Clock::time_point m_lastProgress = Clock::now();
};

xcb_atom_t CSelectionReader::Atom(const char* name) { return InternAtom(m_conn, name); }

bool CSelectionReader::Open() {
  if (m_conn == nullptr || xcb_connection_has_error(m_conn)) return false;
  const xcb_setup_t* setup = xcb_get_setup(m_conn);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < m_screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return false;
  m_window = xcb_generate_id(m_conn);
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_window, it.data->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  m_clipboard = Atom("CLIPBOARD");
  m_property = Atom("_VELLUM_PASTE");
  m_incr = Atom("INCR");
  return m_clipboard != XCB_NONE && m_property != XCB_NONE && m_incr != XCB_NONE;
}

template <class Want>
xcb_generic_event_t* CSelectionReader::WaitFor(Want want) {
  xcb_flush(m_conn);
  for (;;) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(m_conn)) {
      if (want(e)) {
        m_lastProgress = Clock::now();
        return e;
      }
      std::free(e);
    }
    if (xcb_connection_has_error(m_conn)) return nullptr;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        m_lastProgress + std::chrono::milliseconds(kPasteStallMs) - Clock::now());
    if (left.count() <= 0) return nullptr;
    pollfd fd{xcb_get_file_descriptor(m_conn), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()) + 1);
  }
}

bool CSelectionReader::Convert(xcb_atom_t target) {
  xcb_delete_property(m_conn, m_window, m_property);
  xcb_convert_selection(m_conn, m_window, m_clipboard, target, m_property, XCB_CURRENT_TIME);
  m_lastProgress = Clock::now();
  xcb_generic_event_t* e = WaitFor([this](xcb_generic_event_t* ev) {
    return (ev->response_type & 0x7F) == XCB_SELECTION_NOTIFY &&
           reinterpret_cast<xcb_selection_notify_event_t*>(ev)->requestor == m_window;
  });
  if (e == nullptr) return false;
  const bool ok = reinterpret_cast<xcb_selection_notify_event_t*>(e)->property != XCB_NONE;
  std::free(e);
  return ok;
}

template <class Deliver>
bool CSelectionReader::ReceiveProperty(Deliver deliver, bool* incremental) {
  // Read and delete in one request; deleting an INCR announcement starts the transfer.
  auto take = [this](xcb_get_property_reply_t** reply) {
    *reply = xcb_get_property_reply(
        m_conn,
        xcb_get_property(m_conn, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                         std::numeric_limits<std::uint32_t>::max() / 4),
        nullptr);
    return *reply != nullptr;
  };
  xcb_get_property_reply_t* reply = nullptr;
  if (!take(&reply)) return false;
  *incremental = reply->type == m_incr;
  if (!*incremental) {
    const bool ok = deliver(reply->type, static_cast<const char*>(xcb_get_property_value(reply)),
                            static_cast<std::size_t>(xcb_get_property_value_length(reply)), false);
    std::free(reply);
    return ok;
  }
  // The announcement holds a lower bound of the size.
  std::size_t announced = 0;
  if (xcb_get_property_value_length(reply) >= 4) {
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, xcb_get_property_value(reply), 4);
    announced = bytes;
  }
  std::free(reply);
  if (!deliver(XCB_NONE, nullptr, announced, true)) return false;
  for (;;) {
    xcb_generic_event_t* e = WaitFor([this](xcb_generic_event_t* ev) {
      if ((ev->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
      auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev);
      return p->window == m_window && p->atom == m_property && p->state == XCB_PROPERTY_NEW_VALUE;
    });
    if (e == nullptr) return false;
    std::free(e);
    if (!take(&reply)) return false;
    const auto n = static_cast<std::size_t>(xcb_get_property_value_length(reply));
    const bool ok =
        n == 0 ||
        deliver(reply->type, static_cast<const char*>(xcb_get_property_value(reply)), n, false);
    std::free(reply);
    if (!ok) return false;
    if (n == 0) return true;  // the empty piece ends the transfer
  }
}

SPasteResult CSelectionReader::Read(bool probeOnly) {
  SPasteResult result;
  result.status = EPasteStatus::Failed;
  if (!Open()) return result;
  {
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        m_conn, xcb_get_selection_owner(m_conn, m_clipboard), nullptr);
    const bool none = owner == nullptr || owner->owner == XCB_NONE;
    std::free(owner);
    if (none) {
      result.status = EPasteStatus::NoText;
      return result;
    }
  }

  // The targets the owner offers; an owner that does not list them is asked for UTF-8 and then
  // Latin-1.
  struct SCandidate {
    xcb_atom_t target;
    ECharset charset;
  };
  std::vector<SCandidate> candidates;
  const xcb_atom_t targetsAtom = Atom("TARGETS");
  if (Convert(targetsAtom)) {
    std::vector<xcb_atom_t> targets;
    bool incremental = false;
    const bool ok = ReceiveProperty(
        [&](xcb_atom_t, const char* data, std::size_t n, bool announcement) {
          if (announcement) return true;
          const std::size_t old = targets.size();
          targets.resize(old + n / sizeof(xcb_atom_t));
          if (n >= sizeof(xcb_atom_t))
            std::memcpy(targets.data() + old, data, (n / sizeof(xcb_atom_t)) * sizeof(xcb_atom_t));
          return targets.size() < 4096;
        },
        &incremental);
    if (!ok) return result;
    // Best first: UTF-8 keeps every character, UTF-16 every unit, Latin-1 only its own.
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    for (xcb_atom_t t : targets) cookies.push_back(xcb_get_atom_name(m_conn, t));
    for (std::size_t i = 0; i < targets.size(); ++i) {
      xcb_get_atom_name_reply_t* r = xcb_get_atom_name_reply(m_conn, cookies[i], nullptr);
      if (r == nullptr) continue;
      const std::string_view name(xcb_get_atom_name_name(r),
                                  static_cast<std::size_t>(xcb_get_atom_name_name_length(r)));
      ECharset charset;
      if (CharsetOfTarget(name, &charset)) candidates.push_back({targets[i], charset});
      std::free(r);
    }
    auto rank = [](ECharset c) { return c == ECharset::Utf8 ? 0 : c == ECharset::Latin1 ? 2 : 1; };
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const SCandidate& a, const SCandidate& b) {
                       return rank(a.charset) < rank(b.charset);
                     });
  } else if (Clock::now() - m_lastProgress < std::chrono::milliseconds(kPasteStallMs)) {
    // Refused at once: an owner of the old kind.
    candidates.push_back({Atom("UTF8_STRING"), ECharset::Utf8});
    candidates.push_back({XCB_ATOM_STRING, ECharset::Latin1});
  } else {
    return result;  // no answer
  }
  if (candidates.empty()) {
    result.status = EPasteStatus::NoText;
    return result;
  }
  if (probeOnly) {
    result.status = EPasteStatus::Text;
    return result;
  }

  for (const SCandidate& c : candidates) {
    if (!Convert(c.target)) {
      if (Clock::now() - m_lastProgress >= std::chrono::milliseconds(kPasteStallMs)) return result;
      continue;  // refused: the next one
    }
    CTextDecoder decoder(c.charset);
    bool incremental = false;
    try {
      const bool ok = ReceiveProperty(
          [&](xcb_atom_t, const char* data, std::size_t n, bool announcement) {
            if (announcement)
              decoder.Expect(n);
            else
              decoder.Append(data, n);
            // Longer than a box holds: the paste cannot be made, so the rest is not read.
            return decoder.Units().Size() <= kMaxPasteUnits;
          },
          &incremental);
      if (!ok) return result;
      decoder.Finish();
    } catch (const std::bad_alloc&) {
      decoder.Units().Release();
      // The rest of the transfer is not read; the owner gives up on its own.
      result.status = EPasteStatus::OutOfMemory;
      return result;
    }
    result.units = std::move(decoder.Units());
    result.status = result.units.Size() != 0 ? EPasteStatus::Text : EPasteStatus::NoText;
    return result;
  }
  return result;
}

// Runs the reader on a thread of its own while this one goes on with the event loop, user input
// held back.
SPasteResult ReadFromX11(bool probeOnly) {
  SPasteResult result;
  QEventLoop loop;
  std::atomic<bool> done{false};
  QPointer<QEventLoop> watch(&loop);
  std::thread reader([&] {
    try {
      CSelectionReader r;
      result = r.Read(probeOnly);
    } catch (const std::bad_alloc&) {
      result.units.Release();
      result.status = EPasteStatus::OutOfMemory;
    } catch (...) {
      result.units.Release();
      result.status = EPasteStatus::Failed;
    }
    done = true;
    QMetaObject::invokeMethod(
        &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  // A quick owner is done before the loop would even start.
  for (int i = 0; i < 20 && !done; ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
  if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
  reader.join();
  // The quit posted to the loop is dropped with it.
  QCoreApplication::removePostedEvents(&loop);
  return result;
}

// Another owner's text through the toolkit, where we do not read the selection ourselves
// (Wayland, the headless platform).
SPasteResult ReadFromToolkit(const QMimeData* data) {
  SPasteResult result;
  if (data == nullptr || !data->hasText()) return result;
  const QString text = data->text();
  const auto n = static_cast<std::size_t>(text.size());
  result.units.Append(reinterpret_cast<const char16_t*>(text.utf16()), n);
  result.status = n != 0 ? EPasteStatus::Text : EPasteStatus::NoText;
  return result;
}

}  // namespace

SPasteResult ReadClipboardText() {
  if (OnX11()) {
    if (std::shared_ptr<const SClipboardCopy> copy = CSelectionOwner::Instance().Current()) {
      SPasteResult result;
      try {
        copy->AppendUnits(result.units);
      } catch (const std::bad_alloc&) {
        result.units.Release();
        result.status = EPasteStatus::OutOfMemory;
        return result;
      }
      result.status = result.units.Size() == 0 ? EPasteStatus::NoText : EPasteStatus::Text;
      return result;
    }
  }
  QClipboard* clipboard = QGuiApplication::clipboard();
  const bool ours = clipboard->ownsClipboard();
  if (ours || !OnX11()) {
    SPasteResult result;
    try {
      const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
      if (const auto* own = qobject_cast<const CClipboardText*>(data)) {
        own->Copy().AppendUnits(result.units);
        result.status = result.units.Size() == 0 ? EPasteStatus::NoText : EPasteStatus::Text;
        return result;
      }
      return ReadFromToolkit(data);
    } catch (const std::bad_alloc&) {
      result.units.Release();
      result.status = EPasteStatus::OutOfMemory;
      return result;
    }
  }
  return ReadFromX11(false);
}

bool ClipboardHasText() {
  if (OnX11() && CSelectionOwner::Instance().Current() != nullptr) return true;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard->ownsClipboard() || !OnX11()) {
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    return data != nullptr && data->hasText();
  }
  return ReadFromX11(true).status == EPasteStatus::Text;
}

}  // namespace vellum::editbox

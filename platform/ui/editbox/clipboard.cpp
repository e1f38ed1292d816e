#include "platform/ui/editbox/clipboard.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "platform/sys/utf.h"
#include "platform/ui/editbox/textbuffer.h"

namespace vellum::editbox {

// ---- The copy ----------------------------------------------------------------------------------

namespace {
const QString kTextPlain = QStringLiteral("text/plain");
const QString kTextPlainUtf8 = QStringLiteral("text/plain;charset=utf-8");
}  // namespace

CClipboardText::CClipboardText(std::shared_ptr<const SClipboardCopy> copy)
    : m_copy(std::move(copy)) {}

QStringList CClipboardText::formats() const { return {kTextPlain, kTextPlainUtf8}; }

bool CClipboardText::hasFormat(const QString& mimeType) const {
  return mimeType == kTextPlain || mimeType == kTextPlainUtf8;
}

void CClipboardText::AppendUnits(CUnits& out) const {
  const SClipboardCopy& copy = *m_copy;
  if (copy.wide) {
    std::memcpy(out.Reserve(copy.units.size()), copy.units.data(),
                copy.units.size() * sizeof(char16_t));
    out.Commit(copy.units.size());
    return;
  }
  const auto bytes = static_cast<std::size_t>(copy.utf8.size());
  char16_t* dst = out.Reserve(bytes);
  out.Commit(utf::ActiveKernel().utf8ToUtf16(copy.utf8.constData(), bytes, dst, bytes).written);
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
    if (!copy.wide) return copy.utf8;
    const std::u16string& units = copy.units;
    const std::uint64_t bytes = kernel.utf8LengthOfUtf16(units.data(), units.size());
    if (bytes > std::uint64_t(std::numeric_limits<qsizetype>::max())) return {};
    QByteArray out(qsizetype(bytes), Qt::Uninitialized);
    const utf::Progress p = kernel.utf16ToUtf8(units.data(), units.size(), out.data(), bytes);
    out.truncate(qsizetype(p.written));
    return out;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

void PutOnClipboard(const CTextBuffer& buffer, std::int32_t from, std::int32_t to) {
  auto copy = std::make_shared<SClipboardCopy>();
  // Without surrogates UTF-8 holds every unit, in half the room or less, and is what other
  // programs ask for: it is made once, here.
  for (std::int32_t pos = from; pos < to && !copy->wide;) {
    const CTextBuffer::Span span = buffer.SpanAt(pos);
    const std::int32_t n = std::min(span.length, to - pos);
    bool surrogate = false;
    for (std::int32_t i = 0; i < n; ++i) surrogate |= (span.data[i] & 0xF800) == 0xD800;
    copy->wide = surrogate;
    pos += n;
  }
  if (copy->wide) {
    buffer.Copy(from, to, copy->units);
  } else {
    const utf::Kernel& kernel = utf::ActiveKernel();
    std::uint64_t bytes = 0;
    for (std::int32_t pos = from; pos < to;) {
      const CTextBuffer::Span span = buffer.SpanAt(pos);
      const std::int32_t n = std::min(span.length, to - pos);
      bytes += kernel.utf8LengthOfUtf16(span.data, std::size_t(n));
      pos += n;
    }
    if (bytes > std::uint64_t(std::numeric_limits<qsizetype>::max())) throw std::bad_alloc();
    copy->utf8 = QByteArray(qsizetype(bytes), Qt::Uninitialized);
    char* out = copy->utf8.data();
    for (std::int32_t pos = from; pos < to;) {
      const CTextBuffer::Span span = buffer.SpanAt(pos);
      const std::int32_t n = std::min(span.length, to - pos);
      out += kernel
                 .utf16ToUtf8(span.data, std::size_t(n), out,
                              bytes - std::size_t(out - copy->utf8.data()))
                 .written;
      pos += n;
    }
  }
  QClipboard* clipboard = QGuiApplication::clipboard();
  auto* main = new CClipboardText(copy);
  auto* primary =
      clipboard->supportsSelection() ? new (std::nothrow) CClipboardText(copy) : nullptr;
  clipboard->setMimeData(main, QClipboard::Clipboard);
  if (primary != nullptr) clipboard->setMimeData(primary, QClipboard::Selection);
}

// ---- Units and their decoding ------------------------------------------------------------------

CUnits::CUnits(CUnits&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

CUnits& CUnits::operator=(CUnits&& other) noexcept {
  if (this != &other) {
    Release();
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_capacity = std::exchange(other.m_capacity, 0);
  }
  return *this;
}

char16_t* CUnits::Reserve(std::size_t n) {
  if (m_capacity - m_size < n) {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max() / sizeof(char16_t) / 2;
    if (n > kMax - m_size) throw std::bad_alloc();
    const std::size_t capacity = std::max(m_size + n, std::min(kMax, m_capacity + m_capacity / 2));
    // realloc moves the pages of a big block without copying them.
    void* p = std::realloc(m_data, capacity * sizeof(char16_t));
    if (p == nullptr) throw std::bad_alloc();
    m_data = static_cast<char16_t*>(p);
    m_capacity = capacity;
  }
  return m_data + m_size;
}

void CUnits::Release() noexcept {
  std::free(m_data);
  m_data = nullptr;
  m_size = m_capacity = 0;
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
  m_units.Reserve(units);
}

void CTextDecoder::Append(const char* data, std::size_t n) {
  const auto* s = reinterpret_cast<const unsigned char*>(data);
  if (m_charset == ECharset::Utf8) {
    AppendUtf8(s, n);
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
  if (whole != 0) {
    char16_t* out = m_units.Reserve(whole);
    m_units.Commit(kernel.utf8ToUtf16(reinterpret_cast<const char*>(s), whole, out, whole).written);
  }
  std::memcpy(m_carry, s + whole, keep);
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
    std::memcpy(out, s, units * 2);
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

using Clock = std::chrono::steady_clock;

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

xcb_atom_t CSelectionReader::Atom(const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      m_conn, xcb_intern_atom(m_conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
      nullptr);
  const xcb_atom_t atom = r != nullptr ? r->atom : XCB_NONE;
  std::free(r);
  return atom;
}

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

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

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
  std::memcpy(result.units.Reserve(n), text.utf16(), n * sizeof(char16_t));
  result.units.Commit(n);
  result.status = n != 0 ? EPasteStatus::Text : EPasteStatus::NoText;
  return result;
}

}  // namespace

SPasteResult ReadClipboardText() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const bool ours = clipboard->ownsClipboard();
  if (ours || !OnX11()) {
    SPasteResult result;
    try {
      const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
      if (const auto* own = qobject_cast<const CClipboardText*>(data)) {
        own->AppendUnits(result.units);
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
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard->ownsClipboard() || !OnX11()) {
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    return data != nullptr && data->hasText();
  }
  return ReadFromX11(true).status == EPasteStatus::Text;
}

}  // namespace vellum::editbox

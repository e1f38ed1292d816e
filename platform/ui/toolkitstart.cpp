/*
 * Prepares the environment for Qt and stands between Qt's messages and their usual handler while
 * the toolkit comes up. AfxSanitizeToolkitEnvironment has to run before the QApplication is
 * constructed, since it works by removing variables Qt would read. AfxWatchToolkitStart and
 * AfxToolkitStarted then bracket the construction: OnToolkitMessage queues what arrives between
 * the two and passes later messages straight on. A fatal message goes to EndWithReason, which
 * looks for the cause among the queued ones. The previous handler, the flag and the queue sit in
 * one SWatch, guarded by its lock.
 */
#include "platform/ui/toolkitstart.h"

#include <QString>
#include <QtGlobal>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// A number in the C locale's notation (Qt reads these settings so, whatever the locale).
bool ParseNumber(std::string_view s, double* value) {
  s = Trim(s);
  // from_chars takes no leading plus sign, so one is dropped here: "+1.5" parses as 1.5.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), *value);
  // The whole text must be used up: with "1.5x" parsing stops at the x, so the value is refused.
  return error == std::errc() && end == s.data() + s.size();
}

// A toolkit message held back while the toolkit starts.
struct SHeldMessage {
  QtMsgType type;
  // A copy, because the pointer in the message's context need not outlive the handler call.
  std::string category;
  QString text;
};

struct SWatch {
  std::mutex lock;
  QtMessageHandler previous = nullptr;
  bool starting = false;
  std::vector<SHeldMessage> held;
};

SWatch& Watch() {
  static SWatch watch;
  return watch;
}

void Forward(QtMessageHandler previous, QtMsgType type, const QMessageLogContext& context,
             const QString& text) {
  if (previous != nullptr) {
    previous(type, context, text);
  } else {
    const QByteArray line = qFormatLogMessage(type, context, text).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
  }
}

// The one line a toolkit that cannot go on leaves: its first reason, which the warnings before
// the fatal message give when there are any (the fatal one only says that no platform started).
[[noreturn]] void EndWithReason(const QString& fatal, const std::vector<SHeldMessage>& held) {
  QString reason;
  for (const SHeldMessage& m : held)
    if (m.type != QtDebugMsg && m.type != QtInfoMsg && m.category.rfind("qt.qpa", 0) == 0) {
      reason = m.text;
      break;
    }
  if (reason.isEmpty()) reason = fatal;
  reason = reason.section(u'\n', 0, 0).trimmed();
  if (reason.startsWith(QLatin1String("could not connect to display")) &&
      qEnvironmentVariableIsEmpty("DISPLAY"))
    reason = QStringLiteral("could not connect to a display: DISPLAY is not set");
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, reason.toLocal8Bit().constData());
  // _Exit runs no destructors or exit handlers and need not flush streams, so stderr is flushed by
  // hand.
  std::fflush(stderr);
  std::_Exit(1);
}

void OnToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  SWatch& w = Watch();
  std::unique_lock guard(w.lock);
  if (type == QtFatalMsg) {
    std::vector<SHeldMessage> held = std::move(w.held);
    // The mutex is not recursive: it is released first, so that a message logged while the reason
    // is prepared can enter this handler again without a deadlock.
    guard.unlock();
    EndWithReason(text, held);
  }
  if (w.starting) {
    w.held.push_back({type, context.category != nullptr ? context.category : "", text});
    return;
  }
  const QtMessageHandler previous = w.previous;
  guard.unlock();
  Forward(previous, type, context, text);
}

}  // namespace

bool AfxIsSaneScaleFactor(std::string_view value) {
  double factor = 0;
  // from_chars also reads "inf" and "nan", which are numbers to ParseNumber but no usable factors.
  return ParseNumber(value, &factor) && std::isfinite(factor) && factor >= 0.1 && factor <= 10;
}

bool AfxIsSaneScreenScaleFactors(std::string_view value) {
  while (!value.empty()) {
    const std::size_t semicolon = value.find(';');
    std::string_view entry = value.substr(0, semicolon);
    value = semicolon == std::string_view::npos ? std::string_view() : value.substr(semicolon + 1);
    // The factor starts after the last '=', so a screen name may contain one: "eDP-1=2;1.5" is
    // checked as 2 and then as 1.5.
    const std::size_t equals = entry.rfind('=');
    if (equals != std::string_view::npos) entry = entry.substr(equals + 1);
    // An empty entry passes, as the middle one in "2;;1" does.
    if (!Trim(entry).empty() && !AfxIsSaneScaleFactor(entry)) return false;
  }
  return true;
}

bool AfxIsSaneFontDpi(std::string_view value) {
  value = Trim(value);
  int dpi = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), dpi);
  // "96" passes, while "96.5" is refused because the integer ends at the point.
  return !value.empty() && error == std::errc() && end == value.data() + value.size() &&
         dpi >= 24 && dpi <= 960;
}

void AfxSanitizeToolkitEnvironment(std::FILE* err) {
  struct SSetting {
    const char* name;
    bool (*sane)(std::string_view);
    const char* range;
  };
  static constexpr SSetting kSettings[] = {
      {"QT_SCALE_FACTOR", &AfxIsSaneScaleFactor, "a number from 0.1 to 10"},
      {"QT_SCREEN_SCALE_FACTORS", &AfxIsSaneScreenScaleFactors,
       "factors from 0.1 to 10, each as \"factor\" or \"screen=factor\", separated by \";\""},
      {"QT_FONT_DPI", &AfxIsSaneFontDpi, "a whole number from 24 to 960"},
  };
  for (const SSetting& s : kSettings) {
    const char* value = std::getenv(s.name);
    if (value == nullptr || s.sane(value)) continue;
    // Set but empty is the same as not set, to the toolkit as well.
    if (*value == '\0') {
      unsetenv(s.name);
      continue;
    }
    // Printed before the removal, because value points into the environment.
    std::fprintf(err, "%s: %s=%s ignored: not %s\n", program_invocation_short_name, s.name, value,
                 s.range);
    unsetenv(s.name);
  }
}

void AfxWatchToolkitStart() {
  SWatch& w = Watch();
  std::lock_guard guard(w.lock);
  w.starting = true;
  // Installed under the lock, so that a message from another thread waits until previous is set.
  // Call this once only: a second call would record OnToolkitMessage as its own predecessor.
  w.previous = qInstallMessageHandler(&OnToolkitMessage);
}

void AfxToolkitStarted() {
  SWatch& w = Watch();
  std::vector<SHeldMessage> held;
  QtMessageHandler previous = nullptr;
  {
    std::lock_guard guard(w.lock);
    w.starting = false;
    held = std::move(w.held);
    previous = w.previous;
  }
  // Replayed in order of arrival and outside the lock, since the previous handler may log in turn.
  // File, line and function were not kept, so the rebuilt context carries the category alone.
  for (const SHeldMessage& m : held) {
    const QMessageLogContext context(nullptr, 0, nullptr, m.category.c_str());
    Forward(previous, m.type, context, m.text);
  }
}

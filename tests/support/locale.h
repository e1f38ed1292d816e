// Locales for tests: the calling thread switched to a locale for one scope, and locales made on
// the fly with localedef when the machine has the sources but not the compiled locale.
#pragma once

#include <locale.h>
#include <stdlib.h>

#include <cstdlib>
#include <set>
#include <string>

namespace vellum::test {

// Switches the calling thread to `name` until the end of the scope. IsValid() is false when the
// locale is not available.
class ScopedThreadLocale {
 public:
  explicit ScopedThreadLocale(const char* name)
      : m_locale(newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0))) {
    if (m_locale != static_cast<locale_t>(0)) m_previous = uselocale(m_locale);
  }
  ~ScopedThreadLocale() {
    if (m_locale != static_cast<locale_t>(0)) {
      uselocale(m_previous);
      freelocale(m_locale);
    }
  }
  ScopedThreadLocale(const ScopedThreadLocale&) = delete;
  ScopedThreadLocale& operator=(const ScopedThreadLocale&) = delete;
  bool IsValid() const { return m_locale != static_cast<locale_t>(0); }

 private:
  locale_t m_locale;
  locale_t m_previous = static_cast<locale_t>(0);
};

// Makes `source`.`charmap` (e.g. en_US, ISO-8859-1) available to newlocale under the name
// "<source>.<charmap>": compiled into a private directory that LOCPATH then names, once per
// process. False when localedef or its sources are missing.
inline bool EnsureGeneratedLocale(const std::string& source, const std::string& charmap) {
  static std::string dir = [] {
    char templ[] = "/tmp/vellum-locales-XXXXXX";
    const char* made = mkdtemp(templ);
    return std::string(made != nullptr ? made : "");
  }();
  if (dir.empty()) return false;
  const std::string name = source + "." + charmap;
  // LOCPATH replaces the system search path; keep the system directory after ours.
  setenv("LOCPATH", (dir + ":/usr/lib/locale").c_str(), 1);
  // No probing with newlocale before the locale exists: the C library remembers failed
  // look-ups for the rest of the process.
  const std::string command =
      "localedef -i " + source + " -f " + charmap + " " + dir + "/" + name + " >/dev/null 2>&1";
  static std::set<std::string> made;
  if (made.count(name) == 0) {
    if (std::system(command.c_str()) == -1) return false;
    made.insert(name);
  }
  if (locale_t l = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0))) {
    freelocale(l);
    return true;
  }
  return false;
}

}  // namespace vellum::test

// The framework's start-up as the program runs it: main() is the framework's, and the one
// application object's settings reach Qt before the first window. Ends with status 0 when they
// did, 1 when not.
#include <QGuiApplication>
#include <cstdio>

#include "platform/ui/framework.h"

namespace vellum::test {

namespace {

class CStartupApp : public CWinApp {
 public:
  CStartupApp() { m_pszDesktopFileName = u"org.example.StartupCheck"; }

  BOOL InitInstance() override {
    m_seen = QGuiApplication::desktopFileName();
    return FALSE;
  }

  int ExitInstance() override {
    if (m_seen == QLatin1String("org.example.StartupCheck")) return 0;
    std::fprintf(stderr, "desktop file name at InitInstance: \"%s\"\n", qPrintable(m_seen));
    return 1;
  }

 private:
  QString m_seen;
};

CStartupApp theApp;

}  // namespace

}  // namespace vellum::test

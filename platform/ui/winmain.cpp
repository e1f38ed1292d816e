// The framework's start-up: the toolkit, the one application object's InitInstance and
// ExitInstance, inside the dispatch's catch-and-report.
#include <QApplication>
#include <QGuiApplication>
#include <clocale>
#include <cstdio>

#include "platform/ui/internal.h"
#include "platform/ui/toolkitstart.h"

int AfxWinMain(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  CWinApp* app = AfxGetApp();
  if (app != nullptr && app->m_pszDesktopFileName != nullptr)
    QGuiApplication::setDesktopFileName(QString::fromUtf16(app->m_pszDesktopFileName));
  // The program takes nothing from its command line: Qt sees only the program's name, so that
  // none of its own options (-reverse, -style, -qwindowtitle, -platform, -platformpluginpath…)
  // can change the dialog or load code. Qt keeps referring to the count and the vector.
  static char name[] = "vellum";
  static int qtArgc = 1;
  static char* qtArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : name, nullptr};
  AfxSanitizeToolkitEnvironment(stderr);
  AfxWatchToolkitStart();
  QApplication qapp(qtArgc, qtArgv);
  AfxToolkitStarted();
  if (app == nullptr) return -1;
  AfxGetAppName();
  int status = -1;
  AfxRunReported([&] {
    if (app->InitInstance()) QApplication::exec();
    status = app->ExitInstance();
  });
  return status;
}

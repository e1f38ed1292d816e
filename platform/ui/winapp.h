// The application object, start-up services and message boxes of the dialog framework layer.
#pragma once

#include <string>

#include "platform/ui/wnd.h"

class CWinApp : public CCmdTarget {
 public:
  // Registers this object as the process's one application object; `lpszAppName` nullptr means
  // the executable's base name.
  explicit CWinApp(LPCWSTR lpszAppName = nullptr);
  ~CWinApp() override;

  // Called once by the framework after its own initialisation. FALSE: run no message loop, call
  // ExitInstance and end the process.
  virtual BOOL InitInstance();
  // Called once at the end; its result is the process exit status.
  virtual int ExitInstance();
  // Shows a message box for AfxMessageBox: the caption is the application name.
  virtual int DoMessageBox(LPCWSTR lpszPrompt, UINT nType, UINT nIDPrompt);

  // Remembers the name of the settings key; nothing is ever read or written under it.
  void SetRegistryKey(LPCWSTR lpszRegistryKey);
  // The Help command (ID_HELP, F1): there is no help content, so it shows nothing.
  void OnHelp();

  LPCWSTR m_pszAppName = nullptr;
  LPCWSTR m_pszRegistryKey = nullptr;
  // The name of the program's desktop entry, without ".desktop", by which desktops and Wayland
  // compositors find its name and icon; nullptr: none. Set in the constructor: AfxWinMain
  // applies it before any window exists.
  LPCWSTR m_pszDesktopFileName = nullptr;
  // The main window, from just before it runs until its window is destroyed.
  CWnd* m_pMainWnd = nullptr;

  DECLARE_MESSAGE_MAP()

 private:
  friend struct AfxLayer;
  std::u16string m_appName;
  std::u16string m_registryKey;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
LPCWSTR AfxGetAppName();

// Initialises the per-process user-interface services; FALSE when the display connection does
// not work.
BOOL AfxOleInit();

int AfxMessageBox(LPCWSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
// nIDHelp -1 means the prompt's own identifier.
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1));
int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

// The framework's entry: constructs the Qt application, sets the locale from the environment,
// runs the registered application object's InitInstance and exit handling, and returns the exit
// status. The program's main() is this (see vellum_add_application).
int AfxWinMain(int argc, char** argv);

// The application object: starts the framework's services and runs the main dialog.
#pragma once

#include "platform/ui/framework.h"

namespace vellum {

class CVellumApp : public CWinApp {
 public:
  CVellumApp();
  ~CVellumApp() override;

  // Runs the main dialog modally; always FALSE, so the program ends when the dialog does.
  BOOL InitInstance() override;

  DECLARE_MESSAGE_MAP()
};

extern CVellumApp theApp;

}  // namespace vellum

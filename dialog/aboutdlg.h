// The About box: the application icon, the program's name and version, the publisher's notice.
#pragma once

#include "platform/ui/framework.h"

namespace vellum {

class CAboutDlg : public CDialog {
 public:
  CAboutDlg();
  ~CAboutDlg() override;

  DECLARE_MESSAGE_MAP()
};

}  // namespace vellum

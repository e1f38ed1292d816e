// Message maps: entries chained to the base class's table, ranges, signatures, command routing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/framework.h"

namespace vellum::test {

namespace {

// The handlers of this file's windows and application append here, and the tests read which of
// them ran and with what arguments. It is shared by all tests, so a test clears it just before it
// sends a message.
std::vector<std::string> g_log;

class CBaseWnd : public CWnd {
 public:
  void OnTen() { g_log.push_back("base 10"); }
  void OnEleven() { g_log.push_back("base 11"); }
  // One handler serves the whole range and tells the commands apart by the id it is passed.
  void OnRange(UINT id) { g_log.push_back("range " + std::to_string(id)); }
  void OnChange() { g_log.push_back("change 30"); }
  DECLARE_MESSAGE_MAP()
};

// clang-format off
BEGIN_MESSAGE_MAP(CBaseWnd, CWnd)
  ON_COMMAND(10, &CBaseWnd::OnTen)
  ON_COMMAND(11, &CBaseWnd::OnEleven)
  ON_COMMAND_RANGE(20, 29, &CBaseWnd::OnRange)
  ON_EN_CHANGE(30, &CBaseWnd::OnChange)
END_MESSAGE_MAP()
// clang-format on

class CDerivedWnd : public CBaseWnd {
 public:
  void OnTenDerived() { g_log.push_back("derived 10"); }
  void OnSysCommand(UINT id, LPARAM l) {
    g_log.push_back("sys " + std::to_string(id) + " " + std::to_string(l));
  }
  // The value is no real cursor; it only has to come back unchanged as the result of the message.
  HCURSOR OnQueryDragIcon() {
    return reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(0x1234));
  }
  DECLARE_MESSAGE_MAP()
};

// clang-format off
BEGIN_MESSAGE_MAP(CDerivedWnd, CBaseWnd)
  ON_COMMAND(10, &CDerivedWnd::OnTenDerived)
  ON_BN_CLICKED(40, &CBaseWnd::OnEleven)
  ON_WM_SYSCOMMAND()
  ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()
// clang-format on

struct MapCase {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  const char* expected;  // nullptr: no handler runs
};

class MessageMapTest : public ::testing::TestWithParam<MapCase> {};

// The window is never created: SendMessage on the bare object is enough to go through the tables.
// An expected handler must be the only one to run, so command 10, which both tables list, may log
// "derived 10" but not "base 10" as well.
TEST_P(MessageMapTest, DerivedTableFirstThenBase) {
  const MapCase& c = GetParam();
  g_log.clear();
  CDerivedWnd wnd;
  wnd.SendMessage(c.msg, c.wParam, c.lParam);
  if (c.expected == nullptr) {
    EXPECT_TRUE(g_log.empty());
  } else {
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0], c.expected);
  }
}

// The notification code in the high word must match too: id 30 answers to EN_CHANGE but not to 0,
// and id 11 the other way round. Ids 20 and 29 are the ends of the range, and 19 lies just
// outside. Id 40 shows that a derived table may name a handler of the base class. 0x0013 is logged
// in decimal, as 19.
INSTANTIATE_TEST_SUITE_P(
    Entries, MessageMapTest,
    ::testing::Values(MapCase{WM_COMMAND, MAKEWPARAM(10, 0), 0, "derived 10"},
                      MapCase{WM_COMMAND, MAKEWPARAM(11, 0), 0, "base 11"},
                      MapCase{WM_COMMAND, MAKEWPARAM(20, 0), 0, "range 20"},
                      MapCase{WM_COMMAND, MAKEWPARAM(29, 0), 0, "range 29"},
                      MapCase{WM_COMMAND, MAKEWPARAM(30, 0), 0, nullptr},
                      MapCase{WM_COMMAND, MAKEWPARAM(30, EN_CHANGE), 0, "change 30"},
                      MapCase{WM_COMMAND, MAKEWPARAM(11, EN_CHANGE), 0, nullptr},
                      MapCase{WM_COMMAND, MAKEWPARAM(40, BN_CLICKED), 0, "base 11"},
                      MapCase{WM_COMMAND, MAKEWPARAM(19, 0), 0, nullptr},
                      MapCase{WM_SYSCOMMAND, 0x0013, 77, "sys 19 77"},
                      MapCase{WM_PAINT, 0, 0, nullptr}));

TEST(MessageMap, ReturnValueOfAHandlerIsTheResult) {
  CDerivedWnd wnd;
  EXPECT_EQ(wnd.SendMessage(WM_QUERYDRAGICON), 0x1234);
  CBaseWnd base;
  // The base class has no entry for this message, so the result is 0.
  EXPECT_EQ(base.SendMessage(WM_QUERYDRAGICON), 0);
}

class CHelpApp : public CWinApp {
 public:
  void OnHelpCommand() { g_log.push_back("app help"); }
  DECLARE_MESSAGE_MAP()
};

// clang-format off
BEGIN_MESSAGE_MAP(CHelpApp, CWinApp)
  ON_COMMAND(ID_HELP, &CHelpApp::OnHelpCommand)
END_MESSAGE_MAP()
// clang-format on

class CPlainDlg : public CDialog {
 public:
  // Template 1 is not needed, as the dialog is not run.
  CPlainDlg() : CDialog(1) {}
};

TEST(MessageMap, DialogPassesUnhandledCommandsToTheApplication) {
  // Must exist before the command is sent, since the dialog hands it on to the current
  // application.
  CHelpApp app;
  CPlainDlg dlg;
  g_log.clear();
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0);
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0], "app help");
  // Notifications and system commands do not travel to the application.
  g_log.clear();
  // The same id with a notification code: the application's entry must not take it for a command.
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(ID_HELP, EN_CHANGE), 0);
  EXPECT_TRUE(g_log.empty());
}

TEST(MessageMap, RegistryKeyIsOnlyRemembered) {
  CWinApp app;
  app.SetRegistryKey(u"Some Key");
  // The test checks the stored key and nothing else that the call might do.
  EXPECT_EQ(std::u16string(app.m_pszRegistryKey), u"Some Key");
  EXPECT_EQ(AfxGetApp(), &app);
}

}  // namespace

}  // namespace vellum::test

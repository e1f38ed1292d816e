// Code sets as the program's locale: each charmap the C library ships, compiled with localedef,
// becomes the locale the program starts in. To Base64 and From Base64 of a short ASCII text and a
// short non-ASCII text work in both text forms, and no message box appears: the narrow forms
// never fail, silently or as a false "Out of memory.". Built twice: a sample of the charmaps, and
// (VELLUM_ALL_CHARMAPS) every one of them.
#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>

#include <QByteArray>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dialog/vellumdlg.h"
#include "dumpreader.h"
#include "platform/sys/codepage.h"
#include "res/resource.h"
#include "tests/support/encodings.h"
#include "tests/support/uiapp.h"

namespace vellum::test {

namespace {

constexpr char kCharmapDir[] = "/usr/share/i18n/charmaps";

std::vector<std::string> Charmaps() {
#ifdef VELLUM_ALL_CHARMAPS
  std::vector<std::string> names;
  for (const QString& file : QDir(kCharmapDir).entryList({"*.gz"}, QDir::Files, QDir::Name)) {
    names.push_back(file.chopped(3).toStdString());
  }
  return names;
#else
  // Unknown to the converter, EBCDIC, 7-bit national, 8-bit and multi-byte code sets.
  return {"NEXTSTEP", "ISO_646.IRV", "T.61-7BIT", "IBM037", "DIN_66003", "KOI8-R",
          "CP1252",   "ISO-8859-7",  "SHIFT_JIS", "BIG5",   "EUC-KR",    "UTF-8"};
#endif
}

// Compiles "C.<charmap>" for every charmap into `dir` (a path: a bare name would go into the
// system's locale archive), one at a time per core. Only then are the
// locales looked up: the C library remembers a failed look-up for the rest of the process.
std::vector<std::string> CompileLocales(const QString& dir, const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& n : names) list += n + "\n";
  const std::string listFile = dir.toStdString() + "/charmaps";
  if (FILE* f = std::fopen(listFile.c_str(), "w")) {
    std::fputs(list.c_str(), f);
    std::fclose(f);
  }
  const std::string command = "cd '" + dir.toStdString() +
                              "' && xargs -P \"$(nproc)\" -I{} localedef -i C -f {} ./C.{} "
                              "<charmaps >/dev/null 2>&1";
  if (std::system(command.c_str()) == -1) return {};
  setenv("LOCPATH", dir.toStdString().c_str(), 1);
  std::vector<std::string> built;
  for (const std::string& n : names) {
    const std::string name = "C." + n;
    if (locale_t l = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0))) {
      freelocale(l);
      built.push_back(n);
    }
  }
  return built;
}

// Records every message box that appears and closes it.
class MessageBoxWatch {
 public:
  MessageBoxWatch() {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box == nullptr || !box->isVisible()) continue;
        texts.push_back(box->text().toStdString());
        box->buttons().front()->click();
      }
    });
    m_timer.start(10);
  }
  std::vector<std::string> texts;

 private:
  QTimer m_timer;
};

std::string Decode(const std::string& base64) {
  return QByteArray::fromBase64(QByteArray::fromStdString(base64)).toStdString();
}

class CharmapsTest : public ::testing::Test {
 public:
  QWidget* W(int id) { return ItemWidget(dlg, id); }
  std::u16string Text(int id) { return ItemText(dlg, id); }
  std::string Narrow(int id) { return ItemNarrowText(dlg, id); }
  void Click(int id) { ClickItem(dlg, id); }
  void ToBase64(const std::u16string& text, int form) {
    dlg.SetDlgItemTextW(IDC_TEXT, std::u16string(text));
    Click(form);
    Click(IDC_TO_BASE64);
  }

  CWinApp app;
  CVellumDlg dlg;
};

// The two builds name their test apart, so that each keeps its own labels.
#ifdef VELLUM_ALL_CHARMAPS
using AllCharmapsTest = CharmapsTest;
TEST_F(AllCharmapsTest, BothCommandsWorkInEveryCodeSetAsTheProgramsLocale) {
#else
TEST_F(CharmapsTest, BothCommandsWorkInEveryCodeSetAsTheProgramsLocale) {
#endif
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::vector<std::string> names = Charmaps();
  const std::vector<std::string> built = CompileLocales(dir.path(), names);
  if (built.empty()) GTEST_SKIP() << "localedef made no locale";
  const std::u16string ascii = u"abc";
  const std::u16string other = u"Gr\u00F6\u00DFe: 5 \u20AC, na\u00EFve caf\u00E9 \u2014 \u00BD";
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  int own = 0;
  std::string latin1;
  RunModal(dlg, [&] {
    MessageBoxWatch boxes;
    for (const std::string& charmap : built) {
      SCOPED_TRACE(charmap);
      // As the program starts: the locale from the environment.
      setenv("LC_ALL", ("C." + charmap).c_str(), 1);
      ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);
      if (CodePageCodeSet(CP_ACP) == "ISO-8859-1" &&
          std::string(nl_langinfo(CODESET)) != "ISO-8859-1") {
        latin1 += " " + charmap;
      } else {
        ++own;
      }

      // Unicode: the code units, whatever the code set; and back.
      ToBase64(ascii, IDC_UNICODE);
      EXPECT_EQ(Narrow(IDC_BASE64), "YQBiAGMA");
      EXPECT_EQ(Narrow(IDC_BASE64_LENGTH), "8");
      Click(IDC_FROM_BASE64);
      EXPECT_EQ(Text(IDC_TEXT), ascii);
      EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_UNICODE), BST_CHECKED);
      const std::string otherBase64 =
          QByteArray::fromStdString(Utf16LeBytes(other)).toBase64().toStdString();
      ToBase64(other, IDC_UNICODE);
      EXPECT_EQ(Narrow(IDC_BASE64), otherBase64);
      Click(IDC_FROM_BASE64);
      EXPECT_EQ(Text(IDC_TEXT), other);
      EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_UNICODE), BST_CHECKED);

      // ANSI/MBCS: ASCII letters are the same bytes in every code set the program uses.
      ToBase64(ascii, IDC_ANSI_MBCS);
      EXPECT_EQ(Narrow(IDC_BASE64), "YWJj");
      EXPECT_EQ(Narrow(IDC_BASE64_LENGTH), "4");
      Click(IDC_FROM_BASE64);
      EXPECT_EQ(Text(IDC_TEXT), ascii);
      EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_ANSI_MBCS), BST_CHECKED);

      // The other text in the code set: some bytes, the dump shows them exactly, and the text
      // they read back as gives the same bytes again.
      ToBase64(other, IDC_ANSI_MBCS);
      const std::string base64 = Narrow(IDC_BASE64);
      const std::string bytes = Decode(base64);
      EXPECT_EQ(bytes.substr(0, 2), "Gr");
      EXPECT_EQ(Narrow(IDC_BASE64_LENGTH), std::to_string(base64.size()));
      Click(IDC_BINARY_DISPLAY);
      Click(IDC_FROM_BASE64);
      std::string dumped;
      EXPECT_TRUE(BytesFromDump(Text(IDC_TEXT), &dumped));
      EXPECT_EQ(dumped, bytes);
      Click(IDC_BINARY_DISPLAY);
      Click(IDC_FROM_BASE64);
      EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_ANSI_MBCS), BST_CHECKED);
      Click(IDC_TO_BASE64);
      EXPECT_EQ(Narrow(IDC_BASE64), base64);

      EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
      boxes.texts.clear();
    }
  });
  std::setlocale(LC_ALL, saved.c_str());
  unsetenv("LC_ALL");
  std::printf(
      "%zu charmaps: %zu compiled by localedef, %d in their own code set, %zu as"
      " ISO-8859-1:%s\n",
      names.size(), built.size(), own, built.size() - static_cast<std::size_t>(own),
      latin1.c_str());
}

}  // namespace

}  // namespace vellum::test

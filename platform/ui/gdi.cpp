/*
 * Provides the GDI font, icon and paint calls on top of Qt. A handle is the address of a heap
 * object, and a table per kind lists the live ones, so a handle is looked up before it is followed
 * and a null or unlisted one makes the call fail. Fonts are listed from CreateFontIndirectW until
 * DeleteObject, paint contexts for the life of their CPaintDC, and icons from their first
 * LoadIconW on. DrawIcon joins the last two, needing a live context and a live icon. The tables
 * have no lock.
 */
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_set>

#include "platform/ui/internal.h"
#include "platform/ui/testhooks.h"

namespace {

std::unordered_set<AfxFontObject*>& LiveFonts() {
  static std::unordered_set<AfxFontObject*> fonts;
  return fonts;
}

std::unordered_set<AfxDCObject*>& LiveDCs() {
  static std::unordered_set<AfxDCObject*> dcs;
  return dcs;
}

// Loaded icons are shared resources that live as long as the process, so neither table is ever
// destroyed: a table torn down at exit would leave its icons looking leaked.
std::unordered_set<AfxIconObject*>& LiveIcons() {
  static auto* icons = new std::unordered_set<AfxIconObject*>;
  return *icons;
}

AfxDrawIconObserver& DrawIconObserver() {
  static AfxDrawIconObserver observer;
  return observer;
}

// A name may fill the array with no terminator, so the scan also stops at LF_FACESIZE. The view
// points into lf and must not outlive it.
std::u16string_view FaceOf(const LOGFONTW& lf) {
  std::size_t n = 0;
  while (n < static_cast<std::size_t>(LF_FACESIZE) && lf.lfFaceName[n] != 0) ++n;
  return {lf.lfFaceName, n};
}

QString GeneralFamily() { return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(); }
QString FixedFamily() { return QFontDatabase::systemFont(QFontDatabase::FixedFont).family(); }

// The font a description asks for. Equal descriptions give equal fonts.
QFont FontFromLogFont(const LOGFONTW& lf) {
  const std::u16string_view face = FaceOf(lf);
  const bool fixed = (lf.lfPitchAndFamily & 0x3) == FIXED_PITCH;
  QFont f;
  if (face.empty()) {
    f.setFamily(fixed ? FixedFamily() : GeneralFamily());
  } else if (face == kAfxShellDlgFace) {
    f.setFamily(GeneralFamily());
  } else {
    f.setFamily(AfxToQString(face));
  }
  // The sign is dropped, so -11 and 11 both ask for 11 pixels; 0 takes the system font's point
  // size.
  if (lf.lfHeight != 0) {
    f.setPixelSize(std::max(1, std::abs(static_cast<int>(lf.lfHeight))));
  } else {
    f.setPointSizeF(QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSizeF());
  }
  // Zero or less becomes FW_NORMAL; other weights are held to 1 to 1000, so 1200 becomes 1000.
  const int weight = lf.lfWeight <= 0 ? FW_NORMAL : std::clamp<int>(lf.lfWeight, 1, 1000);
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setItalic(lf.lfItalic != 0);
  f.setUnderline(lf.lfUnderline != 0);
  f.setStrikeOut(lf.lfStrikeOut != 0);
  if (fixed) {
    f.setFixedPitch(true);
    f.setStyleHint(QFont::Monospace);
  } else {
    switch (lf.lfPitchAndFamily & 0xF0) {
      case FF_ROMAN:
        f.setStyleHint(QFont::Serif);
        break;
      case FF_SWISS:
        f.setStyleHint(QFont::SansSerif);
        break;
      case FF_MODERN:
        f.setStyleHint(QFont::TypeWriter);
        break;
      default:
        break;
    }
  }
  return f;
}

}  // namespace

AfxFontObject* AfxFontFromHandle(HGDIOBJ h) {
  auto* p = static_cast<AfxFontObject*>(h);
  return LiveFonts().count(p) ? p : nullptr;
}

HFONT AfxFontHandle(AfxFontObject* p) { return reinterpret_cast<HFONT>(p); }

AfxIconObject* AfxIconFromHandle(HICON h) {
  auto* p = reinterpret_cast<AfxIconObject*>(h);
  return LiveIcons().count(p) ? p : nullptr;
}

AfxDCObject* AfxDCFromHandle(HDC h) {
  auto* p = reinterpret_cast<AfxDCObject*>(h);
  return LiveDCs().count(p) ? p : nullptr;
}

HDC AfxDCHandle(AfxDCObject* p) { return reinterpret_cast<HDC>(p); }

QFont AfxDefaultGuiFont() {
  // A QFont setter marks its property as set even when the value does not change, which is what
  // the assignments below are for.
  QFont f = QGuiApplication::font();
  // Every property set explicitly, so that the control does not inherit the dialog's font.
  f.setFamily(f.family());
  f.setPointSizeF(f.pointSizeF());
  f.setWeight(f.weight());
  f.setItalic(f.italic());
  return f;
}

LOGFONTW AfxDialogLogFont(const AfxDialogTemplate& t) {
  LOGFONTW lf{};
  double dpi = 96.0;
  if (QScreen* s = QGuiApplication::primaryScreen()) dpi = s->logicalDotsPerInchY();
  const int point = t.pointSize != 0 ? t.pointSize : 8;
  // Negative, as LOGFONT then means character height rather than cell height. 8 points at 96 dpi
  // is 768 / 72 = 10.67, which MulDiv rounds to 11, so lfHeight is -11.
  lf.lfHeight = -MulDiv(point, static_cast<int>(dpi + 0.5), 72);
  lf.lfWeight = t.weight > 0 ? t.weight : FW_NORMAL;
  lf.lfItalic = t.italic;
  lf.lfCharSet = t.charSet;
  lf.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  const std::u16string_view face = t.faceName != nullptr ? std::u16string_view(t.faceName) : u"";
  // The shell dialog font is realised as the desktop's general font; the description names the
  // face the platform chose.
  std::u16string realised = face.empty() || face == kAfxShellDlgFace
                                ? AfxFromQString(GeneralFamily())
                                : std::u16string(face);
  // Leaves one unit for the terminator, which the zeroed lf already holds.
  realised.resize(std::min<std::size_t>(realised.size(), LF_FACESIZE - 1));
  std::copy(realised.begin(), realised.end(), lf.lfFaceName);
  return lf;
}

HFONT CreateFontIndirectW(const LOGFONTW* lplf) {
  if (lplf == nullptr) return nullptr;
  auto p = std::make_unique<AfxFontObject>();
  p->lf = *lplf;
  p->font = FontFromLogFont(*lplf);
  // The unique_ptr lets go only after the insert, so an insert that throws still frees the object.
  LiveFonts().insert(p.get());
  return AfxFontHandle(p.release());
}

int GetObjectW(HGDIOBJ h, int c, LPVOID pv) {
  AfxFontObject* p = AfxFontFromHandle(h);
  if (p == nullptr) return 0;
  // A null buffer asks for the size needed; a short one gets the first c bytes, and the count
  // copied is returned.
  if (pv == nullptr) return static_cast<int>(sizeof(LOGFONTW));
  if (c <= 0) return 0;
  const int n = std::min<int>(c, sizeof(LOGFONTW));
  std::memcpy(pv, &p->lf, static_cast<std::size_t>(n));
  return n;
}

// Only fonts are looked up here, so an icon or paint context handle gives FALSE and is left alone.
BOOL DeleteObject(HGDIOBJ ho) {
  AfxFontObject* p = AfxFontFromHandle(ho);
  if (p == nullptr) return FALSE;
  LiveFonts().erase(p);
  delete p;
  return TRUE;
}

CGdiObject::~CGdiObject() { DeleteObject(); }

BOOL CGdiObject::DeleteObject() {
  if (m_hObject == nullptr) return FALSE;
  const BOOL ok = ::DeleteObject(m_hObject);
  // Cleared even when the delete fails, so the destructor does not try the handle again.
  m_hObject = nullptr;
  return ok;
}

int CGdiObject::GetObject(int nCount, LPVOID lpObject) const {
  return ::GetObjectW(m_hObject, nCount, lpObject);
}

BOOL CFont::CreateFontIndirect(const LOGFONTW* lpLogFont) {
  // The old font goes first, so a failed creation leaves the object empty, not with its earlier
  // font.
  DeleteObject();
  m_hObject = ::CreateFontIndirectW(lpLogFont);
  return m_hObject != nullptr ? TRUE : FALSE;
}

int CFont::GetLogFont(LOGFONTW* pLogFont) const {
  return ::GetObjectW(m_hObject, sizeof(LOGFONTW), pLogFont);
}

HICON LoadIconW(HINSTANCE, LPCWSTR name) {
  if (!IS_INTRESOURCE(name)) return nullptr;
  const WORD id = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
  static auto& cache = *new std::map<WORD, AfxIconObject*>;
  if (auto it = cache.find(id); it != cache.end()) return reinterpret_cast<HICON>(it->second);
  const AfxIconResource* res = AfxFindIcon(id);
  // A miss is not cached, so a later call looks again.
  if (res == nullptr) return nullptr;
  QIcon icon;
  for (const char* path : res->images) {
    QPixmap pm(QString::fromUtf8(path));
    // Images that fail to load are skipped; the call fails only when none loads.
    if (!pm.isNull()) icon.addPixmap(pm);
  }
  if (icon.isNull()) return nullptr;
  auto* p = new AfxIconObject{icon};  // shared for the life of the process, as icon resources are
  LiveIcons().insert(p);
  cache.emplace(id, p);
  return reinterpret_cast<HICON>(p);
}

int GetSystemMetrics(int nIndex) {
  switch (nIndex) {
    case SM_CXICON:
    case SM_CYICON:
      return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    default:
      return 0;
  }
}

BOOL DrawIcon(HDC hDC, int x, int y, HICON hIcon) {
  // Called before the handles are checked, so the observer also sees calls that return FALSE.
  if (DrawIconObserver()) DrawIconObserver()(hDC, x, y, hIcon);
  AfxDCObject* dc = AfxDCFromHandle(hDC);
  AfxIconObject* icon = AfxIconFromHandle(hIcon);
  if (dc == nullptr || icon == nullptr) return FALSE;
  // Without a painter nothing is drawn, yet the call succeeds, since both handles were found.
  if (dc->painter != nullptr) {
    const QSize size(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    dc->painter->drawPixmap(QPoint(x, y), icon->icon.pixmap(size));
  }
  return TRUE;
}

void AfxTestSetDrawIconObserver(AfxDrawIconObserver observer) {
  DrawIconObserver() = std::move(observer);
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_pWnd(pWnd) {
  auto* dc = new AfxDCObject;
  LiveDCs().insert(dc);
  QWidget* w = pWnd != nullptr ? AfxGetWidget(pWnd) : nullptr;
  dc->widget = w;
  // Qt lets a QPainter open on a widget only during its paint event, so outside one the context
  // has a handle but no painter.
  if (w != nullptr && AfxLayer::State(pWnd).inPaint) dc->painter = new QPainter(w);
  m_hDC = AfxDCHandle(dc);
}

CPaintDC::~CPaintDC() {
  AfxDCObject* dc = AfxDCFromHandle(m_hDC);
  if (dc == nullptr) return;
  if (dc->painter != nullptr) {
    dc->painter->end();
    delete dc->painter;
  }
  LiveDCs().erase(dc);
  delete dc;
}

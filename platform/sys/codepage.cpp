#include "platform/sys/codepage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/sys/lasterror.h"
#include "platform/sys/surrogates.h"
#include "platform/sys/utf.h"

namespace {

constexpr const char* kWideCodeSet =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
constexpr std::uint64_t kMaxResult = std::numeric_limits<int>::max();

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// A converter that would not open: a code page the converter does not know, as the system answers
// for one, or no memory for it.
int FailToOpen() { return Fail(errno == ENOMEM ? ERROR_OUTOFMEMORY : ERROR_INVALID_PARAMETER); }

std::string GlobalCodeSet() {
  // nl_langinfo_l cannot take LC_GLOBAL_LOCALE; switching this thread to the global locale for
  // the moment of the query is thread-safe, uselocale being per thread.
  const locale_t previous = uselocale(LC_GLOBAL_LOCALE);
  std::string codeSet = nl_langinfo(CODESET);
  uselocale(previous);
  return codeSet;
}

bool IsUtf8(const std::string& codeSet) {
  return strcasecmp(codeSet.c_str(), "UTF-8") == 0 || strcasecmp(codeSet.c_str(), "UTF8") == 0;
}

class Iconv {
 public:
  Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
  ~Iconv() {
    if (IsOpen()) iconv_close(m_cd);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return m_cd; }

 private:
  iconv_t m_cd;
};

// Whether `codeSet` writes each of `chars` as the one byte of the same number, and reads those
// bytes back as those characters.
bool WritesAsItself(const std::string& codeSet, std::string_view chars) {
  std::u16string wide(chars.begin(), chars.end());
  auto convert = [](const char* to, const char* from, const void* in, std::size_t inBytes,
                    void* out, std::size_t outBytes) -> std::size_t {
    Iconv cd(to, from);
    if (!cd.IsOpen()) return 0;
    char* inPtr = static_cast<char*>(const_cast<void*>(in));
    char* outPtr = static_cast<char*>(out);
    std::size_t outLeft = outBytes;
    if (iconv(cd.Get(), &inPtr, &inBytes, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
        iconv(cd.Get(), nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
      return 0;
    return outBytes - outLeft;
  };
  std::string narrow(4 * chars.size(), '\0');
  if (convert(codeSet.c_str(), kWideCodeSet, wide.data(), 2 * wide.size(), narrow.data(),
              narrow.size()) != chars.size() ||
      narrow.compare(0, chars.size(), chars) != 0)
    return false;
  std::u16string back(2 * chars.size(), u'\0');
  return convert(kWideCodeSet, codeSet.c_str(), chars.data(), chars.size(), back.data(),
                 2 * back.size()) == 2 * wide.size() &&
         back.compare(0, wide.size(), wide) == 0;
}

struct CodeSet {
  std::string converter;    // the name the converter opens
  bool keepsAscii = false;  // U+0001..U+007F are the bytes of the same numbers, both ways
};

// What the converter makes of a locale's code set. The C library's charmaps and its converter
// sometimes spell one name differently ("MAC_CENTRALEUROPE" and "MAC-CENTRALEUROPE"), so each
// spelling is tried. Where the converter knows none, or the code set does not write the Base64
// alphabet as ASCII (EBCDIC, some 7-bit national sets), the narrow text would lose that alphabet:
// the code page is then taken for one the program does not know, and stands for ISO-8859-1, which
// keeps every byte.
CodeSet ResolveCodeSet(const std::string& codeSet) {
  static constexpr std::string_view kBase64 =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  static const std::string kAscii = [] {
    std::string a;
    for (int c = 1; c < 0x80; ++c) a += static_cast<char>(c);
    return a;
  }();
  if (IsUtf8(codeSet)) return {codeSet, true};
  static std::mutex mutex;
  static std::unordered_map<std::string, CodeSet> known;
  const std::lock_guard<std::mutex> lock(mutex);
  const auto found = known.find(codeSet);
  if (found != known.end()) return found->second;
  std::string hyphens = codeSet, underscores = codeSet;
  std::replace(hyphens.begin(), hyphens.end(), '_', '-');
  std::replace(underscores.begin(), underscores.end(), '-', '_');
  CodeSet result{"ISO-8859-1", true};
  for (const std::string& name : {codeSet, hyphens, underscores}) {
    if (!Iconv(name.c_str(), kWideCodeSet).IsOpen() ||
        !Iconv(kWideCodeSet, name.c_str()).IsOpen()) {
      // Short of memory the name proves nothing: the conversion fails and says why.
      if (errno == ENOMEM) return {codeSet, false};
      continue;
    }
    if (WritesAsItself(name, kBase64)) result = {name, WritesAsItself(name, kAscii)};
    break;
  }
  known.emplace(codeSet, result);
  return result;
}

// Feeds `in` (code units of inUnit bytes) through `cd` into dst[0..cap), or, when dst is null,
// into a scratch buffer only to count. `onInvalid` is called at an input position the converter
// refuses, and returns the input bytes to skip and the replacement bytes to write. Returns the
// output size in code units of unitSize bytes, or 0 with the last error set.
template <typename OnInvalid>
int RunIconv(iconv_t cd, const char* in, std::size_t inLeft, std::size_t inUnit, char* dst,
             std::size_t cap, std::size_t unitSize, OnInvalid onInvalid) {
  // No character of any code set takes more bytes than this, in either direction.
  constexpr std::size_t kLongestCharacter = 16;
  char scratch[16384];
  const bool sizing = dst == nullptr;
  std::uint64_t total = 0;
  auto emit = [&](const char* bytes, std::size_t count) {
    if (!sizing) {
      if (cap - total < count) return false;
      std::memcpy(dst + total, bytes, count);
    }
    total += count;
    return true;
  };
  char* inPtr = const_cast<char*>(in);
  bool flushed = false;
  while (!flushed) {
    char* out = sizing ? scratch : dst + total;
    std::size_t outLeft = sizing ? sizeof scratch : cap - total;
    const bool flushing = inLeft == 0;
    const std::size_t r = flushing ? iconv(cd, nullptr, nullptr, &out, &outLeft)
                                   : iconv(cd, &inPtr, &inLeft, &out, &outLeft);
    total += static_cast<std::size_t>(out - (sizing ? scratch : dst + total));
    if (r != static_cast<std::size_t>(-1)) {
      flushed = flushing;
      continue;
    }
    if (errno == E2BIG) {
      if (sizing) continue;
      if (flushing || cap - total >= kLongestCharacter) return Fail(ERROR_INSUFFICIENT_BUFFER);
      // Some converters (EUC-JP's, for one) ask for room for their longest character before
      // they look at the next one, so the buffer of the size counted can seem too short near its
      // end. There the next character goes through the scratch buffer: whole, or not at all.
      bool converted = false;
      for (std::size_t take = inUnit; take <= inLeft && take <= 4; take += inUnit) {
        char* from = inPtr;
        std::size_t fromLeft = take;
        char* to = scratch;
        std::size_t toLeft = sizeof scratch;
        if (iconv(cd, &from, &fromLeft, &to, &toLeft) != static_cast<std::size_t>(-1)) {
          if (!emit(scratch, static_cast<std::size_t>(to - scratch)))
            return Fail(ERROR_INSUFFICIENT_BUFFER);
          inLeft -= static_cast<std::size_t>(from - inPtr);
          inPtr = from;
          converted = true;
          break;
        }
        if (errno != EINVAL) break;  // not merely a character cut short
      }
      if (converted) continue;
      if (errno == E2BIG) return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    if (errno != EILSEQ && errno != EINVAL) return Fail(ERROR_INVALID_PARAMETER);
    std::size_t skip;
    std::string replacement;
    if (!onInvalid(inPtr, inLeft, skip, replacement)) return 0;
    if (!emit(replacement.data(), replacement.size())) return Fail(ERROR_INSUFFICIENT_BUFFER);
    inPtr += skip;
    inLeft -= skip;
  }
  if (total / unitSize > kMaxResult) return Fail(ERROR_ARITHMETIC_OVERFLOW);
  return static_cast<int>(total / unitSize);
}

}  // namespace

namespace {

CodeSet CodePageInfo(UINT codePage) {
  switch (codePage) {
    case CP_UTF8:
      return {"UTF-8", true};
    case CP_ACP:
      return ResolveCodeSet(GlobalCodeSet());
    case CP_THREAD_ACP: {
      const locale_t current = uselocale(static_cast<locale_t>(0));
      if (current == LC_GLOBAL_LOCALE) return ResolveCodeSet(GlobalCodeSet());
      return ResolveCodeSet(nl_langinfo_l(CODESET, current));
    }
    default:
      return {"CP" + std::to_string(codePage), false};
  }
}

}  // namespace

std::string CodePageCodeSet(UINT codePage) { return CodePageInfo(codePage).converter; }

bool CodePageKeepsAscii(UINT codePage) { return CodePageInfo(codePage).keepsAscii; }

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
  if (lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && lpMultiByteStr == nullptr)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if ((dwFlags & ~WC_ERR_INVALID_CHARS) != 0) return Fail(ERROR_INVALID_FLAGS);
  std::size_t n = static_cast<std::size_t>(cchWideChar);
  if (cchWideChar == -1) n = std::char_traits<char16_t>::length(lpWideCharStr) + 1;
  char* const dst = cbMultiByte > 0 ? lpMultiByteStr : nullptr;
  const std::size_t cap = static_cast<std::size_t>(cbMultiByte);

  const std::string codeSet = CodePage == CP_UTF8 ? std::string() : CodePageCodeSet(CodePage);
  if (CodePage == CP_UTF8 || IsUtf8(codeSet)) {
    if (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr) {
      return Fail(ERROR_INVALID_PARAMETER);
    }
    if ((dwFlags & WC_ERR_INVALID_CHARS) != 0 &&
        vellum::utf::CountUnpairedSurrogates(lpWideCharStr, n) != 0) {
      return Fail(ERROR_NO_UNICODE_TRANSLATION);
    }
    const auto& kernel = vellum::utf::ActiveKernel();
    if (dst == nullptr) {
      const std::uint64_t length = kernel.utf8LengthOfUtf16(lpWideCharStr, n);
      if (length > kMaxResult) return Fail(ERROR_ARITHMETIC_OVERFLOW);
      return static_cast<int>(length);
    }
    const vellum::utf::Progress p = kernel.utf16ToUtf8(lpWideCharStr, n, dst, cap);
    if (p.read < n) return Fail(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<int>(p.written);
  }

  Iconv converter(codeSet.c_str(), kWideCodeSet);
  if (!converter.IsOpen()) return FailToOpen();
  const std::string defaultChar(1, lpDefaultChar != nullptr ? *lpDefaultChar : '?');
  bool usedDefault = false;
  auto convert = [&](const char16_t* units, std::size_t count, char* out, std::size_t room) {
    return RunIconv(
        converter.Get(), reinterpret_cast<const char*>(units), count * sizeof(char16_t),
        sizeof(char16_t), out, room, 1,
        [&](const char* at, std::size_t left, std::size_t& skip, std::string& replacement) {
          char16_t units[2] = {0, 0};
          std::memcpy(units, at, left >= 4 ? 4 : 2);
          const bool pair = IsHighSurrogate(units[0]) && left >= 4 && IsLowSurrogate(units[1]);
          const bool unpaired = !pair && IsSurrogate(units[0]);
          if (unpaired && (dwFlags & WC_ERR_INVALID_CHARS) != 0) {
            Fail(ERROR_NO_UNICODE_TRANSLATION);
            return false;
          }
          skip = pair ? 4 : 2;
          replacement = defaultChar;
          usedDefault = true;
          return true;
        });
  };
  // The C library's converters drop the tag characters (U+E0000 to U+E007F) without a word
  // rather than report them, so they are taken out here: each becomes the default character, as
  // any other character the code set cannot hold does, and the runs between them are converted.
  std::uint64_t total = 0;
  std::size_t from = 0;
  while (from < n) {
    std::size_t tag = from;
    while (tag + 1 < n && !(lpWideCharStr[tag] == 0xDB40 && lpWideCharStr[tag + 1] >= 0xDC00 &&
                            lpWideCharStr[tag + 1] <= 0xDC7F))
      ++tag;
    if (tag + 1 >= n) tag = n;
    if (tag > from) {
      SetLastError(0);
      const int part =
          convert(lpWideCharStr + from, tag - from, dst != nullptr ? dst + total : nullptr,
                  dst != nullptr ? cap - total : 0);
      if (part == 0 && GetLastError() != 0) return 0;
      total += static_cast<std::uint64_t>(part);
    }
    if (tag == n) break;
    if (dst != nullptr) {
      if (cap - total < defaultChar.size()) return Fail(ERROR_INSUFFICIENT_BUFFER);
      std::memcpy(dst + total, defaultChar.data(), defaultChar.size());
    }
    total += defaultChar.size();
    usedDefault = true;
    from = tag + 2;
  }
  if (total > kMaxResult) return Fail(ERROR_ARITHMETIC_OVERFLOW);
  if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
  return static_cast<int>(total);
}

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
  if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && lpWideCharStr == nullptr)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if ((dwFlags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) != 0) return Fail(ERROR_INVALID_FLAGS);
  std::size_t n = static_cast<std::size_t>(cbMultiByte);
  if (cbMultiByte == -1) n = std::strlen(lpMultiByteStr) + 1;
  char16_t* const dst = cchWideChar > 0 ? lpWideCharStr : nullptr;
  const std::size_t cap = static_cast<std::size_t>(cchWideChar);

  const std::string codeSet = CodePage == CP_UTF8 ? std::string() : CodePageCodeSet(CodePage);
  if (CodePage == CP_UTF8 || IsUtf8(codeSet)) {
    if ((dwFlags & MB_ERR_INVALID_CHARS) != 0 &&
        vellum::utf::CountIllFormedUtf8(lpMultiByteStr, n) != 0) {
      return Fail(ERROR_NO_UNICODE_TRANSLATION);
    }
    const auto& kernel = vellum::utf::ActiveKernel();
    if (dst == nullptr) {
      const std::uint64_t length = kernel.utf16LengthOfUtf8(lpMultiByteStr, n);
      if (length > kMaxResult) return Fail(ERROR_ARITHMETIC_OVERFLOW);
      return static_cast<int>(length);
    }
    const vellum::utf::Progress p = kernel.utf8ToUtf16(lpMultiByteStr, n, dst, cap);
    if (p.read < n) return Fail(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<int>(p.written);
  }

  Iconv converter(kWideCodeSet, codeSet.c_str());
  if (!converter.IsOpen()) return FailToOpen();
  static constexpr char16_t kReplacement = 0xFFFD;
  return RunIconv(
      converter.Get(), lpMultiByteStr, n, 1, reinterpret_cast<char*>(dst), cap * sizeof(char16_t),
      sizeof(char16_t), [&](const char*, std::size_t, std::size_t& skip, std::string& replacement) {
        if ((dwFlags & MB_ERR_INVALID_CHARS) != 0) {
          Fail(ERROR_NO_UNICODE_TRANSLATION);
          return false;
        }
        skip = 1;
        replacement.assign(reinterpret_cast<const char*>(&kReplacement), sizeof kReplacement);
        return true;
      });
}

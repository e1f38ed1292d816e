// The engine's share of the big-text job on warm buffers, the floor that bigtext_bench.sh sets
// each command beside: the text of FILE (ASCII, read as one UTF-16 unit per byte) as the Text box
// holds it, every output buffer written once before it is timed, each figure the median of five
// runs. Prints one "name seconds" line a figure:
//   memcpy_text_u16 / memcpy_text_8   copying the text as UTF-16 / as its bytes
//   to_bytes_unicode / to_bytes_ansi  TextToBytes in each form (a fresh buffer each time)
//   encode_unicode / encode_ansi      Base64EncodeBytes of the form's bytes
//   encode_fresh_unicode / ..._ansi   the same into a block never written before, allocated
//                                     after a pause of 3 s, as a command meets it (median of 3)
//   decode_unicode / decode_ansi      Base64DecodeText of that Base64
//   classify_unicode / classify_ansi  ClassifyDecoded of the decoded bytes
//   from_text_unicode / from_text_ansi  BytesToText of them (a fresh string each time)
// Run in the locale the program runs in (its ANSI code page is the locale's code set).
// Usage: bigtext_kernels FILE
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "platform/sys/memory.h"

namespace {

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

template <class F>
double Median5(F&& f) {
  f();  // warms the caches and the output's pages
  std::vector<double> t;
  for (int i = 0; i < 5; ++i) {
    const double t0 = Now();
    f();
    t.push_back(Now() - t0);
  }
  std::sort(t.begin(), t.end());
  return t[2];
}

// The same for a job that must pause before each run; no warm-up.
template <class F>
double Median3AfterPause(F&& f) {
  std::vector<double> t;
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double t0 = Now();
    f();
    t.push_back(Now() - t0);
  }
  std::sort(t.begin(), t.end());
  return t[1];
}

volatile std::uintptr_t g_sink;  // keeps results the compiler could otherwise drop

void Print(const char* name, double seconds) { std::printf("%s %.6f\n", name, seconds); }

}  // namespace

int main(int argc, char** argv) {
  using namespace vellum;
  if (argc != 2) {
    std::fprintf(stderr, "usage: bigtext_kernels FILE\n");
    return 2;
  }
  std::setlocale(LC_ALL, "");
  std::ifstream in(argv[1], std::ios::binary);
  const std::string narrow((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (narrow.empty()) {
    std::fprintf(stderr, "bigtext_kernels: %s is empty or unreadable\n", argv[1]);
    return 1;
  }
  const std::u16string text(narrow.begin(), narrow.end());
  const auto n = static_cast<std::int32_t>(narrow.size());

  std::u16string copy16(text.size(), u'\0');
  std::string copy8(narrow.size(), '\0');
  Print("memcpy_text_u16", Median5([&] {
          std::memcpy(copy16.data(), text.data(), 2 * text.size());
          g_sink = copy16[text.size() / 2];
        }));
  Print("memcpy_text_8", Median5([&] {
          std::memcpy(copy8.data(), narrow.data(), narrow.size());
          g_sink = static_cast<unsigned char>(copy8[narrow.size() / 2]);
        }));
  Print("to_bytes_unicode",
        Median5([&] { g_sink = TextToBytes(text, TextForm::Unicode).GetCount(); }));
  Print("to_bytes_ansi",
        Median5([&] { g_sink = TextToBytes(text, TextForm::AnsiMbcs).GetCount(); }));

  struct Form {
    const char* name;
    TextForm form;
    ByteBuffer bytes;
  };
  Form forms[] = {{"unicode", TextForm::Unicode, TextToBytes(text, TextForm::Unicode)},
                  {"ansi", TextForm::AnsiMbcs, TextToBytes(text, TextForm::AnsiMbcs)}};
  for (Form& f : forms) {
    const std::int32_t count = f.bytes.GetCount();
    if (f.form == TextForm::AnsiMbcs &&
        (count != n || std::memcmp(f.bytes.GetData(), narrow.data(), narrow.size()) != 0)) {
      std::fprintf(stderr, "bigtext_kernels: the locale's code set does not keep ASCII as it is\n");
      return 1;
    }
    std::string base64(static_cast<std::size_t>(Base64RequiredLength(count)), '\0');
    const std::string name = std::string(f.name);
    Print(("encode_" + name).c_str(), Median5([&] {
            std::int32_t length = static_cast<std::int32_t>(base64.size());
            Base64EncodeBytes(f.bytes.GetData(), count, base64.data(), &length);
            g_sink = static_cast<std::uintptr_t>(length);
          }));
    // Memory a process freed is handed back to the system, and on some machines (a virtual
    // machine whose host takes freed pages back within seconds) the first write of fresh memory
    // costs far more than the encoder: the floor of a command that makes a new result.
    Print(("encode_fresh_" + name).c_str(), Median3AfterPause([&] {
            std::int32_t length = static_cast<std::int32_t>(base64.size());
            CLargeBuffer fresh(base64.size());  // as the program allocates its results
            Base64EncodeBytes(f.bytes.GetData(), count, fresh.Data(), &length);
            g_sink = static_cast<unsigned char>(fresh.Data()[base64.size() / 2]);
          }));
    const auto b64n = static_cast<std::int32_t>(base64.size());
    ByteBuffer decoded(b64n);
    Base64DecodeResult r{};
    Print(("decode_" + name).c_str(), Median5([&] {
            r = Base64DecodeText(base64.data(), b64n, decoded.GetData(), b64n);
            g_sink = static_cast<std::uintptr_t>(r.count);
          }));
    if (!r.success || r.count != count ||
        std::memcmp(decoded.GetData(), f.bytes.GetData(), static_cast<std::size_t>(count)) != 0) {
      std::fprintf(stderr, "bigtext_kernels: the %s bytes did not come back from Base64\n", f.name);
      return 1;
    }
    DecodedKind kind{};
    Print(("classify_" + name).c_str(), Median5([&] {
            kind = ClassifyDecoded(decoded.GetData(), r.count);
            g_sink = static_cast<std::uintptr_t>(kind);
          }));
    const DecodedKind expected =
        f.form == TextForm::Unicode ? DecodedKind::UnicodeText : DecodedKind::AnsiText;
    if (kind != expected) {
      std::fprintf(stderr, "bigtext_kernels: the %s bytes were not judged as that form\n", f.name);
      return 1;
    }
    Print(("from_text_" + name).c_str(), Median5([&] {
            const DisplayString shown = BytesToText(decoded.GetData(), r.count, f.form);
            g_sink = shown.wide.size() + shown.narrow.size();
          }));
  }
  return 0;
}

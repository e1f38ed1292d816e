#include "engine/engine.h"
#include "platform/sys/textunicode.h"

namespace vellum {

DecodedKind ClassifyDecoded(const std::uint8_t* bytes, std::int32_t n) {
  INT tests = IS_TEXT_UNICODE_UNICODE_MASK | IS_TEXT_UNICODE_NULL_BYTES;
  if (!IsTextUnicode(bytes, n, &tests)) return DecodedKind::AnsiText;
  // With this request a yes without a Unicode result rests on zero bytes alone.
  return (tests & IS_TEXT_UNICODE_UNICODE_MASK) != 0 ? DecodedKind::UnicodeText
                                                     : DecodedKind::Binary;
}

}  // namespace vellum

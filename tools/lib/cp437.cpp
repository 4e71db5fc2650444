/*
 * Converts text byte by byte, so no input byte can fail or affect another.
 */
#include "cp437.h"

namespace tlb {

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char ch : cp437) tl::AppendUtf8(out, tl::Cp437ToUnicode(static_cast<uint8_t>(ch)));
  return out;
}

}  // namespace tlb

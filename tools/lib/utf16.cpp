// UTF-16 to UTF-8.
#include "utf16.h"

#include "cp437.h"

namespace tlb {

namespace {
constexpr char32_t kReplacement = 0xFFFD;
bool IsHigh(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
}  // namespace

// A `high_` of 0 means no half is waiting, since a high surrogate is at least D800.
void Utf16Decoder::Unit(uint16_t unit, std::string& out) {
  if (high_ != 0) {
    const uint16_t high = high_;
    high_ = 0;
    if (IsLow(unit)) {
      // Each half gives ten bits: D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00));
      return;
    }
    // The unit that broke the pair is still handled below, so D800 0041 gives U+FFFD and then "A".
    AppendUtf8(out, kReplacement);
  }
  if (IsHigh(unit)) {
    high_ = unit;
  } else if (IsLow(unit)) {
    AppendUtf8(out, kReplacement);
  } else {
    AppendUtf8(out, unit);
  }
}

void Utf16Decoder::Decode(std::string_view bytes, std::string& out) {
  size_t i = 0;
  // The held byte came first in its unit; an empty part leaves it waiting.
  if (haveByte_ && !bytes.empty()) {
    const auto second = static_cast<uint8_t>(bytes[0]);
    Unit(bigEndian_ ? static_cast<uint16_t>(byte_ << 8 | second)
                    : static_cast<uint16_t>(second << 8 | byte_),
         out);
    haveByte_ = false;
    i = 1;
  }
  for (; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<uint8_t>(bytes[i]);
    const auto b = static_cast<uint8_t>(bytes[i + 1]);
    Unit(bigEndian_ ? static_cast<uint16_t>(a << 8 | b) : static_cast<uint16_t>(b << 8 | a), out);
  }
  if (i < bytes.size()) {
    byte_ = static_cast<uint8_t>(bytes[i]);
    haveByte_ = true;
  }
}

// A waiting half and an odd byte each add their own U+FFFD; clearing both lets the decoder start
// another text.
void Utf16Decoder::Finish(std::string& out) {
  if (high_ != 0) AppendUtf8(out, kReplacement);
  if (haveByte_) AppendUtf8(out, kReplacement);
  high_ = 0;
  haveByte_ = false;
}

int Utf16ByteOrder(std::string_view text) {
  // A text shorter than two bytes matches neither mark and gives -1.
  if (text.substr(0, 2) == "\xFE\xFF") return 1;
  if (text.substr(0, 2) == "\xFF\xFE") return 0;
  return -1;
}

}  // namespace tlb

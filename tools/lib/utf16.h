// UTF-16 text, as some editors on other systems save it, to UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tlb {

// Decodes UTF-16 of one byte order that comes in parts cut anywhere, even
// inside a code unit or between the two halves of a surrogate pair. A
// surrogate without its other half, and an odd byte at the very end,
// become U+FFFD. Decode(a); Decode(b); Finish() gives what Decode(a + b);
// Finish() gives.
class Utf16Decoder {
 public:
  explicit Utf16Decoder(bool bigEndian) : bigEndian_(bigEndian) {}

  // Appends the UTF-8 of the code units completed by `bytes` to `out`.
  void Decode(std::string_view bytes, std::string& out);
  // Ends the text: what is left over becomes U+FFFD.
  void Finish(std::string& out);

 private:
  void Unit(uint16_t unit, std::string& out);

  bool bigEndian_;
  bool haveByte_ = false;
  uint8_t byte_ = 0;
  uint16_t high_ = 0;  // a high surrogate waiting for its low half
};

// The byte order of a UTF-16 byte-order mark at the start of `text`:
// 1 for big-endian (FE FF), 0 for little-endian (FF FE), -1 for none.
int Utf16ByteOrder(std::string_view text);

}  // namespace tlb

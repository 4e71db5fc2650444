// The protocol of the control socket on which a resident copy listens: a
// new run asks whether the copy is the one it looks for, or asks it to
// unhook. A request is one letter (F find, R remove), the length of the
// identification text as two bytes, high byte first, and the text itself;
// the answer is one letter, Y or N.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tl {

enum class ControlOp : uint8_t { kFind, kRemove };

struct ControlRequest {
  ControlOp op = ControlOp::kFind;
  std::string identText;
  bool operator==(const ControlRequest&) const = default;
};

inline constexpr size_t kMaxIdentLength = 4096;
inline constexpr size_t kMaxRequestLength = 3 + kMaxIdentLength;

// Empty when the text is too long to send.
std::string EncodeRequest(const ControlRequest& request);
// A whole request, exactly; nothing for anything else.
std::optional<ControlRequest> DecodeRequest(std::string_view bytes);
// How many bytes the request that begins with these needs in all; nothing
// when they cannot begin one.
std::optional<size_t> RequestLength(std::string_view start);

std::string EncodeAnswer(bool yes);
std::optional<bool> DecodeAnswer(std::string_view bytes);

}  // namespace tl

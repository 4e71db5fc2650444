/*
 * Converts control requests and answers to and from their wire bytes; RequestLength judges the
 * header, and DecodeRequest builds on it to accept only a complete request.
 */
#include "platform/posix/resident/control_protocol.h"

namespace tl {

std::string EncodeRequest(const ControlRequest& request) {
  const size_t n = request.identText.size();
  if (n > kMaxIdentLength) return std::string();
  std::string out;
  out.push_back(request.op == ControlOp::kFind ? 'F' : 'R');
  // A text of 300 bytes gives 1 and 44; the limit of 4096 keeps the length within two bytes.
  out.push_back(static_cast<char>(n >> 8));
  out.push_back(static_cast<char>(n & 0xFF));
  out += request.identText;
  return out;
}

std::optional<size_t> RequestLength(std::string_view start) {
  if (start.empty() || (start[0] != 'F' && start[0] != 'R')) return std::nullopt;
  if (start.size() < 3) return 3;
  // The casts keep bytes from 128 up from turning negative where char is signed: 1 and 200 give
  // 456, so the request needs 459 bytes.
  const size_t n = static_cast<size_t>(static_cast<uint8_t>(start[1])) << 8 | static_cast<uint8_t>(start[2]);
  if (n > kMaxIdentLength) return std::nullopt;
  return 3 + n;
}

std::optional<ControlRequest> DecodeRequest(std::string_view bytes) {
  std::optional<size_t> length = RequestLength(bytes);
  if (!length || bytes.size() < 3 || bytes.size() != *length) return std::nullopt;
  ControlRequest request;
  request.op = bytes[0] == 'F' ? ControlOp::kFind : ControlOp::kRemove;
  request.identText = std::string(bytes.substr(3));
  return request;
}

std::string EncodeAnswer(bool yes) { return yes ? "Y" : "N"; }

std::optional<bool> DecodeAnswer(std::string_view bytes) {
  if (bytes == "Y") return true;
  if (bytes == "N") return false;
  return std::nullopt;
}

}  // namespace tl

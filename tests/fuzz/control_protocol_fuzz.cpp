// Whatever a peer sends on the control socket, a request is decoded only
// when the bytes are exactly its encoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/posix/resident/control_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::optional<tl::ControlRequest> request = tl::DecodeRequest(bytes);
  if (request) {
    if (tl::EncodeRequest(*request) != bytes) abort();
    if (request->identText.size() > tl::kMaxIdentLength) abort();
  }
  std::optional<size_t> length = tl::RequestLength(bytes);
  if (length && (*length < 3 || *length > tl::kMaxRequestLength)) abort();
  if (request && (!length || *length != size)) abort();
  return 0;
}

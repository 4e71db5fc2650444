// Whatever /proc gives, a variable's value is found only as the rest of an
// entry that begins with exactly its name and "=", and the parent only as
// the number after the state that follows the last ")", and the group and
// start time only as fields there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/posix/resident/process_info.h"

namespace {

void Require(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::string_view name : {"TOMEPG", "A", "PATH"}) {
    std::optional<std::string> value = tl::EnvironmentValue(text, name);
    if (!value) continue;
    const std::string entry = std::string(name) + "=" + *value;
    // The entry starts the block or follows a NUL, and ends at a NUL or at
    // the end.
    size_t at = text.substr(0, entry.size()) == entry ? 0 : text.find(std::string(1, '\0') + entry);
    Require(at != std::string_view::npos);
    if (text.substr(0, entry.size()) != entry) ++at;
    Require(at + entry.size() == text.size() || text[at + entry.size()] == '\0');
    // No earlier entry has the name.
    std::string_view before = text.substr(0, at);
    std::string first = std::string(name) + "=";
    Require(before.substr(0, first.size()) != first || at == 0);
    Require(before.find(std::string(1, '\0') + first) == std::string_view::npos);
  }
  if (std::optional<int32_t> parent = tl::ParentFromStat(text)) {
    Require(*parent >= 0);
    std::string_view rest = text.substr(text.rfind(')') + 1);
    Require(rest.find(std::to_string(*parent)) != std::string_view::npos);
  }
  if (std::optional<tl::GroupAndStart> g = tl::GroupFromStat(text)) {
    // Both numbers stand, as digits, after the last ")"; the group is the
    // third field there, and a parent was found as the second.
    std::string_view rest = text.substr(text.rfind(')') + 1);
    Require(g->group >= 0);
    Require(rest.find(std::to_string(g->group)) != std::string_view::npos);
    Require(rest.find(std::to_string(g->start)) != std::string_view::npos);
    Require(tl::ParentFromStat(text).has_value());
  }
  return 0;
}

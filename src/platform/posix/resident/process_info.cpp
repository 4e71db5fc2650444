#include "platform/posix/resident/process_info.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace tl {

std::optional<std::string> EnvironmentValue(std::string_view block, std::string_view name) {
  if (name.empty()) return std::nullopt;
  while (!block.empty()) {
    size_t end = block.find('\0');
    std::string_view entry = block.substr(0, end);
    if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=') {
      return std::string(entry.substr(name.size() + 1));
    }
    if (end == std::string_view::npos) break;
    block.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::optional<int32_t> ParentFromStat(std::string_view stat) {
  size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(close + 1);
  // " S 1234 ...": the state, then the parent.
  auto skipBlanks = [&] {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  };
  skipBlanks();
  size_t state = rest.find(' ');
  if (rest.empty() || state == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(state);
  skipBlanks();
  // The kernel writes the number with digits only.
  if (rest.empty() || rest.front() < '0' || rest.front() > '9') return std::nullopt;
  int32_t parent = 0;
  auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), parent);
  if (ec != std::errc() || ptr == rest.data() || parent < 0) return std::nullopt;
  if (ptr != rest.data() + rest.size() && *ptr != ' ' && *ptr != '\n') return std::nullopt;
  return parent;
}

std::optional<std::string> ReadProcFile(int32_t pid, std::string_view what) {
  if (pid <= 0) return std::nullopt;
  std::string path = "/proc/" + std::to_string(pid) + "/" + std::string(what);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    // An environment is at most a few megabytes; stop well beyond that.
    if (text.size() > (16u << 20)) break;
  }
  close(fd);
  return text;
}

}  // namespace tl

/*
 * Reads text from /proc and picks single facts out of it: a variable's value, a parent, a process
 * group with its start time. NewestInGroup ties the parts together: it collects candidate ids,
 * reads each one's stat through ReadProcFile, parses it with GroupFromStat and keeps the latest
 * start. Processes may end between two of these steps, so a failed read or parse yields nothing
 * and the search goes on with the next process.
 */
#include "platform/posix/resident/process_info.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>
#include <vector>

namespace tl {

std::optional<std::string> EnvironmentValue(std::string_view block, std::string_view name) {
  if (name.empty()) return std::nullopt;
  while (!block.empty()) {
    size_t end = block.find('\0');
    std::string_view entry = block.substr(0, end);
    // The strict size comparison leaves room for the "=" that is looked at next. For the name
    // PATH, the entry PATHS=x fails because its fifth character is S.
    if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=') {
      return std::string(entry.substr(name.size() + 1));
    }
    // The last string may lack its NUL; it has been compared by now, and end + 1 would wrap round
    // to 0 and loop forever.
    if (end == std::string_view::npos) break;
    block.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::optional<int32_t> ParentFromStat(std::string_view stat) {
  // The last ")" is the one to look for: in "12 (a) b) S 7 1" the name is "a) b", and the rest
  // starts at " S 7 1", which gives parent 7.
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
  // The digits must end at a blank, a newline or the end of the text, so "12x" is refused rather
  // than read as 12.
  if (ptr != rest.data() + rest.size() && *ptr != ' ' && *ptr != '\n') return std::nullopt;
  return parent;
}

std::optional<GroupAndStart> GroupFromStat(std::string_view stat) {
  const size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(close + 1);
  // The fields after the command name, from the state on; the kernel
  // writes the numbers with digits only.
  std::string_view fields[20];
  size_t count = 0;
  while (count < 20) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.empty()) break;
    // Without a further blank, find gives npos, and min turns that into the length of what is
    // left.
    const size_t end = std::min(rest.find(' '), rest.size());
    fields[count++] = rest.substr(0, end);
    rest.remove_prefix(end);
  }
  if (count < 20) return std::nullopt;
  const auto digits = [](std::string_view f, auto& value) {
    if (f.empty() || f.front() < '0' || f.front() > '9') return false;
    auto [ptr, ec] = std::from_chars(f.data(), f.data() + f.size(), value);
    return ec == std::errc() && ptr == f.data() + f.size();
  };
  GroupAndStart g;
  int32_t parent = 0;
  // fields[0] is the state, the third field of the whole line, so index i is field i + 3: the
  // group is at 2 (field 5) and the start at 19 (field 22). The parent is parsed only to check the
  // line's form.
  if (!digits(fields[1], parent) || !digits(fields[2], g.group) || !digits(fields[19], g.start)) return std::nullopt;
  return g;
}

namespace {

bool ReadPid(std::string_view text, int32_t& pid) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // The whole text must be a positive number, which leaves out names in /proc such as "self".
  return ec == std::errc() && ptr == text.data() + text.size() && pid > 0;
}

// Every process in /proc.
std::vector<int32_t> AllProcesses() {
  std::vector<int32_t> pids;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return pids;
  while (dirent* entry = readdir(proc)) {
    int32_t pid = 0;
    if (ReadPid(entry->d_name, pid)) pids.push_back(pid);
  }
  closedir(proc);
  return pids;
}

// The processes below `root`, from the kernel's lists of children; nothing
// when the kernel keeps none.
std::optional<std::vector<int32_t>> Descendants(int32_t root) {
  std::vector<int32_t> found;
  std::vector<int32_t> todo{root};
  bool listed = false;
  // The limit is tested between processes, so the list of the last one read may take the count
  // past 4096.
  while (!todo.empty() && found.size() < 4096) {
    const int32_t pid = todo.back();
    todo.pop_back();
    const std::string task = "task/" + std::to_string(pid) + "/children";
    const std::optional<std::string> children = ReadProcFile(pid, task);
    if (!children) continue;
    // An empty list counts too: a root without children gives an empty result, not the nullopt
    // that sends the caller to all of /proc.
    listed = true;
    std::string_view rest = *children;
    while (!rest.empty()) {
      const size_t blank = std::min(rest.find(' '), rest.size());
      int32_t child = 0;
      if (ReadPid(rest.substr(0, blank), child)) {
        found.push_back(child);
        todo.push_back(child);
      }
      rest.remove_prefix(std::min(blank + 1, rest.size()));
    }
  }
  if (!listed) return std::nullopt;
  return found;
}

}  // namespace

int32_t NewestInGroup(int32_t group, int32_t root) {
  if (group <= 0) return 0;
  std::optional<std::vector<int32_t>> below = root > 0 ? Descendants(root) : std::nullopt;
  const std::vector<int32_t> pids = below ? std::move(*below) : AllProcesses();
  int32_t newest = 0;
  uint64_t newestStart = 0;
  for (const int32_t pid : pids) {
    const std::optional<std::string> stat = ReadProcFile(pid, "stat");
    const std::optional<GroupAndStart> g = stat ? GroupFromStat(*stat) : std::nullopt;
    if (!g || g->group != group) continue;
    // The first match is taken whatever its start time; after that a later start wins, and on
    // equal ticks the higher id.
    if (newest == 0 || g->start > newestStart || (g->start == newestStart && pid > newest)) {
      newest = pid;
      newestStart = g->start;
    }
  }
  return newest;
}

std::optional<std::string> ReadProcFile(int32_t pid, std::string_view what) {
  // 0 stands for "no such process" in NewestInGroup's result, so callers may pass it on unchecked.
  if (pid <= 0) return std::nullopt;
  std::string path = "/proc/" + std::to_string(pid) + "/" + std::string(what);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    // A signal that interrupts the read is no failure; the same read is tried again.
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

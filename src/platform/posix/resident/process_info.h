// What the resident copy learns of other processes, from the text the
// kernel gives in /proc: a process's environment (/proc/PID/environ, the
// environment it was started with) and its parent (/proc/PID/stat). The
// kernel lets a process read another's environment only when it belongs to
// the same user. The parsing is pure; only ReadProcFile touches the system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tl {

// The value of the variable of exactly this name (case matters) in an
// environment block of NUL-terminated NAME=value strings; nothing when it
// has none. The first string that begins with the name and "=" counts.
std::optional<std::string> EnvironmentValue(std::string_view block, std::string_view name);

// The parent's process id from the text of /proc/PID/stat: the second field
// after the last ")", which ends the command name (the name itself may hold
// blanks and parentheses).
std::optional<int32_t> ParentFromStat(std::string_view stat);

// The process group (the fifth field) and the start time (the 22nd, in
// clock ticks since boot) from the text of /proc/PID/stat.
struct GroupAndStart {
  int32_t group = 0;
  uint64_t start = 0;
};
std::optional<GroupAndStart> GroupFromStat(std::string_view stat);

// Of the processes below `root` (its children, theirs, and so on; all of
// /proc when the kernel does not list children), the one of process group
// `group` that started last (the highest id among those that started at
// the same tick); 0 when there is none.
int32_t NewestInGroup(int32_t group, int32_t root);

// The whole text of /proc/PID/WHAT, or nothing when it cannot be read.
std::optional<std::string> ReadProcFile(int32_t pid, std::string_view what);

}  // namespace tl

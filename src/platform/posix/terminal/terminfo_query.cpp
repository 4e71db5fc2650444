#include "platform/posix/terminal/terminfo_query.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

// term.h defines a macro for every terminfo capability, so it stays in
// this file.
#include <curses.h>
#include <term.h>

namespace tl {
namespace {

bool Present(const char* value) {
  return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

struct KeyCapability {
  const char* name;
  KeyName key;
  uint8_t modifiers;
};

// The terminfo keys that have a PC key. F13 and up are left out: what they
// mean differs between terminals, and the fixed forms read the modifiers
// out of the sequences themselves.
constexpr KeyCapability kKeyCapabilities[] = {
    {"kbs", KeyName::kBackspace, 0},  {"kcbt", KeyName::kTab, kModShift},
    {"kent", KeyName::kEnter, 0},     {"kcuu1", KeyName::kUp, 0},
    {"kcud1", KeyName::kDown, 0},     {"kcub1", KeyName::kLeft, 0},
    {"kcuf1", KeyName::kRight, 0},    {"kb2", KeyName::kBegin, 0},
    {"khome", KeyName::kHome, 0},     {"kfnd", KeyName::kHome, 0},
    {"kend", KeyName::kEnd, 0},       {"kslt", KeyName::kEnd, 0},
    {"kpp", KeyName::kPageUp, 0},     {"knp", KeyName::kPageDown, 0},
    {"kich1", KeyName::kInsert, 0},   {"kdch1", KeyName::kDelete, 0},
    {"kLFT", KeyName::kLeft, kModShift}, {"kRIT", KeyName::kRight, kModShift},
    {"kHOM", KeyName::kHome, kModShift}, {"kEND", KeyName::kEnd, kModShift},
    {"kf1", KeyName::kF1, 0},   {"kf2", KeyName::kF2, 0},   {"kf3", KeyName::kF3, 0},
    {"kf4", KeyName::kF4, 0},   {"kf5", KeyName::kF5, 0},   {"kf6", KeyName::kF6, 0},
    {"kf7", KeyName::kF7, 0},   {"kf8", KeyName::kF8, 0},   {"kf9", KeyName::kF9, 0},
    {"kf10", KeyName::kF10, 0}, {"kf11", KeyName::kF11, 0}, {"kf12", KeyName::kF12, 0},
};

}  // namespace

bool QueryTerminfo(const char* term, TerminfoFacts& facts) {
  // setupterm wants a descriptor only to ask for the window size, which is
  // found elsewhere; /dev/null keeps it from touching the terminal.
  const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  int status = 0;
  const int result = setupterm(term, fd >= 0 ? fd : STDERR_FILENO, &status);
  if (fd >= 0) close(fd);
  if (result != OK) return false;
  facts.colours = tigetnum("colors");
  facts.alternateScreen = Present(tigetstr("smcup"));
  facts.cursorAddress = Present(tigetstr("cup"));
  // The renderer writes the scroll region itself, so csr must be the ANSI
  // form; the lines up and down are the entry's own.
  const char* region = tigetstr("csr");
  facts.scrollRegion = Present(region) && std::strcmp(tiparm(region, 1, 23), "\x1b[2;24r") == 0;
  const auto one = [](const char* single, const char* counted) -> std::string {
    const char* value = tigetstr(single);
    if (Present(value)) return value;
    value = tigetstr(counted);
    if (Present(value)) return tiparm(value, 1);
    return std::string();
  };
  const auto ansi = [](const char* name, const char* seven) {
    const char* value = tigetstr(name);
    return Present(value) && std::strcmp(tiparm(value, 7), seven) == 0;
  };
  facts.scrollLines = ansi("indn", "\x1b[7S") && ansi("rin", "\x1b[7T");
  facts.autoWrap = tigetflag("am") > 0 && tigetflag("xenl") > 0;
  facts.scrollUp = one("ind", "indn");
  facts.scrollDown = one("ri", "rin");
  // Erasing to the end of the line fills with the current background only
  // where the entry says bce.
  // Padding ($<5>) is a delay for real terminals of old, not bytes to send.
  const char* el = tigetstr("el");
  if (tigetflag("bce") > 0 && Present(el)) {
    const std::string value = el;
    for (size_t i = 0; i < value.size(); ++i) {
      const size_t close = value.compare(i, 2, "$<") == 0 ? value.find('>', i) : std::string::npos;
      if (close != std::string::npos) {
        i = close;
      } else {
        facts.eraseToEnd += value[i];
      }
    }
  }
  facts.keys.clear();
  for (const KeyCapability& capability : kKeyCapabilities) {
    const char* value = tigetstr(capability.name);
    // A key that is one control character would hide Ctrl+letter.
    if (!Present(value) || std::strlen(value) < 2) continue;
    facts.keys.push_back({value, capability.key, capability.modifiers});
  }
  TERMINAL* terminal = cur_term;
  set_curterm(nullptr);
  del_curterm(terminal);
  return true;
}

}  // namespace tl

#include "platform/posix/terminfo_query.h"

// term.h defines a macro for every terminfo capability, so it stays in
// this file.
#include <term.h>

namespace tl {

bool QueryTerminfo(const char* term, int fd, TerminfoFacts& facts) {
  int status = 0;
  if (setupterm(term, fd, &status) != 0) return false;
  facts.colours = tigetnum("colors");
  const char* enter = tigetstr("smcup");
  facts.alternateScreen = enter != nullptr && enter != reinterpret_cast<const char*>(-1);
  TERMINAL* terminal = cur_term;
  set_curterm(nullptr);
  del_curterm(terminal);
  return true;
}

}  // namespace tl

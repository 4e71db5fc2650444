// The few facts the terminal backend takes from the terminfo database.
#pragma once

namespace tl {

struct TerminfoFacts {
  int colours = -1;             // the "colors" number, -1 when absent
  bool alternateScreen = false; // the entry has smcup
};

// Looks up terminal type `term`; false when the database does not know it.
bool QueryTerminfo(const char* term, int fd, TerminfoFacts& facts);

}  // namespace tl

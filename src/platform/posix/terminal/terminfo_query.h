// The few facts the terminal backend takes from the terminfo database.
#pragma once

#include <string>
#include <vector>

#include "platform/posix/terminal/key_parser.h"

namespace tl {

struct TerminfoFacts {
  int colours = -1;              // the "colors" number, -1 when absent
  bool alternateScreen = false;  // the entry has smcup
  bool cursorAddress = false;    // the entry has cup: it can show a full screen
  std::vector<TerminfoKey> keys; // its key sequences of two bytes or more
  // Scrolling: csr in the ANSI form (DECSTBM), and one line up (ind, else
  // indn of 1) and down (ri, else rin of 1); empty when absent.
  bool scrollRegion = false;
  std::string scrollUp;
  std::string scrollDown;
  // el, where the entry also says bce (erasing fills with the current
  // background); empty otherwise.
  std::string eraseToEnd;
  // indn and rin in the ANSI forms SU and SD (ESC [ n S, ESC [ n T).
  bool scrollLines = false;
  // am and xenl: the cursor waits after the last column and the next
  // character wraps to the next row.
  bool autoWrap = false;
};

// Looks up terminal type `term`; false when the database does not know it.
bool QueryTerminfo(const char* term, TerminfoFacts& facts);

}  // namespace tl

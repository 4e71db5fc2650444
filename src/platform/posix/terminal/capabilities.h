// What the terminal can do, as a pure function of what the environment
// and the terminfo database say: whether it can show a full screen at
// all, colours, the alternate screen, the cursor-shape dialect, the
// charset and the time a lone Esc waits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/posix/terminal/terminal_renderer.h"
#include "platform/posix/terminal/terminfo_query.h"

namespace tl {

struct TerminalEnvironment {
  std::optional<std::string> term;      // TERM
  std::optional<std::string> colourTerm;  // COLORTERM
  std::optional<std::string> escapeDelay; // ESCDELAY, in milliseconds
  std::string codeset;                  // nl_langinfo(CODESET) of the locale
};

struct Capabilities {
  // False when the terminal cannot show a full screen; `refusal` says why
  // in one line for standard error.
  bool fullScreen = true;
  std::string refusal;
  int16_t displayType = 7;  // 1 without colours, 7 with
  bool alternateScreen = true;
  RenderStyle style;
  int64_t escapeDelay = 50;  // ms
  int64_t loneEscDelay = 8;  // ms: ESCDELAY as well, when it is set
  bool utf8 = true;          // the locale's charset is UTF-8
};

inline constexpr int64_t kDefaultEscapeDelay = 50;
// Through tmux and a pty every key arrives in one read, a burst of keys
// too; an Esc that ends a read is decided after this much.
inline constexpr int64_t kDefaultLoneEscDelay = 8;

// `facts` is what terminfo knows of TERM, or nothing when it does not know
// the terminal type: that is taken to be a modern colour terminal.
Capabilities ProbeCapabilities(const TerminalEnvironment& environment,
                               const std::optional<TerminfoFacts>& facts);

// Whether a codeset name is UTF-8 ("UTF-8", "utf8").
bool IsUtf8Codeset(const std::string& codeset);

// Whether the name of the locale that sets the charset (LC_ALL, else
// LC_CTYPE, else LANG; an empty one counts as unset) says UTF-8 in its
// codeset part, as "en_GB.UTF-8", "C.utf8" or "de_DE.UTF-8@euro" do. The
// C library refuses a locale whose data has another charset than its
// name says, so such a name is enough to know the charset without loading
// the locale's tables (a third of a megabyte) at start. Null arguments are
// unset variables.
bool LocaleNameSaysUtf8(const char* lcAll, const char* lcCtype, const char* lang);

}  // namespace tl

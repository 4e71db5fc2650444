#include "platform/posix/terminal/capabilities.h"

#include <charconv>
#include <string_view>

namespace tl {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

int64_t EscapeDelay(const std::optional<std::string>& text) {
  if (!text || text->empty()) return kDefaultEscapeDelay;
  int64_t value = 0;
  const char* end = text->data() + text->size();
  auto [ptr, ec] = std::from_chars(text->data(), end, value);
  // Curses takes any number; anything else, or a wait of over ten
  // seconds, is a mistake and gets the usual time.
  if (ec != std::errc() || ptr != end || value < 0 || value > 10000) return kDefaultEscapeDelay;
  return value;
}

}  // namespace

bool IsUtf8Codeset(const std::string& codeset) {
  const std::string name = Lower(codeset);
  return name == "utf-8" || name == "utf8";
}

bool LocaleNameSaysUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  const char* name = nullptr;
  for (const char* variable : {lcAll, lcCtype, lang}) {
    if (variable != nullptr && variable[0] != '\0') {
      name = variable;
      break;
    }
  }
  if (name == nullptr) return false;
  const std::string_view text(name);
  // A name with a slash is a path to locale files; only their data says
  // what it holds.
  if (text.find('/') != std::string_view::npos) return false;
  const size_t dot = text.find('.');
  if (dot == 0 || dot == std::string_view::npos) return false;
  const std::string_view codeset = text.substr(dot + 1, text.find('@', dot) - dot - 1);
  // The C library compares codesets by their letters and digits alone, in
  // either case.
  std::string letters;
  for (char c : codeset) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) letters += c;
  }
  return letters == "utf8";
}

Capabilities ProbeCapabilities(const TerminalEnvironment& environment,
                               const std::optional<TerminfoFacts>& facts) {
  Capabilities c;
  const std::string term = environment.term.value_or("");
  if (term.empty()) {
    c.fullScreen = false;
    c.refusal = "Tomelark Viewer needs a terminal that can show a full screen, and TERM is not set.";
  } else if (term == "dumb") {
    c.fullScreen = false;
    c.refusal = "Tomelark Viewer needs a terminal that can show a full screen, and TERM=dumb cannot.";
  } else if (facts && !facts->cursorAddress) {
    c.fullScreen = false;
    c.refusal = "Tomelark Viewer needs a terminal that can show a full screen, and TERM=" + term +
                " has no cursor addressing.";
  }

  if (facts) {
    c.displayType = facts->colours >= 8 ? 7 : 1;
    c.alternateScreen = facts->alternateScreen;
    // Scrolling only where the terminal's entry says it has it.
    c.style.eraseToEnd = facts->eraseToEnd;
    c.style.scrollRegion = facts->scrollRegion && !facts->scrollUp.empty() && !facts->scrollDown.empty();
    if (c.style.scrollRegion) {
      c.style.scrollUp = facts->scrollUp;
      c.style.scrollDown = facts->scrollDown;
      c.style.scrollLines = facts->scrollLines;
    }
    c.style.autoWrap = facts->autoWrap;
  }
  const std::string colourTerm = environment.colourTerm.value_or("");
  // COLORTERM is set by terminals that do colours whatever TERM says.
  if (!colourTerm.empty()) c.displayType = 7;

  c.style.monochrome = c.displayType == 1;
  c.style.trueColour = !c.style.monochrome && (colourTerm == "truecolor" || colourTerm == "24bit");
  c.style.linuxCursor = term.rfind("linux", 0) == 0;
  c.escapeDelay = EscapeDelay(environment.escapeDelay);
  const bool chosen = environment.escapeDelay && !environment.escapeDelay->empty();
  c.loneEscDelay = chosen ? c.escapeDelay : kDefaultLoneEscDelay;
  c.utf8 = environment.codeset.empty() || IsUtf8Codeset(environment.codeset);
  return c;
}

}  // namespace tl

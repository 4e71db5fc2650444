// Finding a text in the document, the letters a to z without regard to
// case, from a line of the document to its end. The search reads the
// document through its page window and returns where it ended; the caller
// moves its view to the hit, or draws its view again.
#pragma once

#include <cstdint>
#include <string>

#include "document/document.h"
#include "document/window.h"
#include "screen/screen.h"
#include "ui/field.h"

namespace tl {

// What one search leaves for the next: the text sought, in upper case
// without trailing blanks (empty: nothing to search for), and the line at
// which the next search starts (after a hit, the line after it; 0: the
// line on top of the view).
struct SearchState {
  std::string searchText;
  int32_t resumeLine = 0;
};

// How a search ended.
enum class SearchEnd : uint8_t {
  kNoText,     // nothing searched: no text, or Esc in the prompt
  kHit,        // found: `line` and `column` of the result
  kNoMatch,    // no hit up to the end, said on the message line
  kCancelled,  // Esc before the last page was reached
};

// After kNoMatch and kCancelled the page window is as it was before the
// search; after a hit it holds the hit's line.
struct SearchResult {
  SearchEnd end = SearchEnd::kNoText;
  int32_t line = 0;    // the hit's line in the document
  int16_t column = 0;  // the hit's 1-based position in its line
};

// What a search works on: the screen (the message line and the keyboard,
// polled for Esc), the document and its page window, and its own state.
struct Searching {
  Screen& screen;
  Document& document;
  PageWindow& window;
  SearchState& search;
};

// F3: asks for the text (the last one offered), then searches. `topLine`
// is the line on top of the view; `under` draws the screen under the
// prompt, and under the no-match message, again when its size changes.
SearchResult StartSearch(Searching& searching, int32_t topLine, const Repaint& under = {});
// Space: the text again, from the line after the last hit, or from
// `topLine` when the last search found nothing; `under` as for F3.
SearchResult RunSearch(Searching& searching, int32_t topLine, const Repaint& under = {});

}  // namespace tl

#include "viewer/search.h"

#include <algorithm>
#include <string_view>

#include "app/program.h"
#include "screen/text.h"
#include "viewer/fields.h"
#include "viewer/layout.h"
#include "viewer/viewer.h"

namespace tl {
namespace {

// The first position (1-based) of the upper-case `needle` in `line` with
// the letters a to z folded, or 0.
int16_t FindFolded(std::string_view line, std::string_view needle) {
  if (needle.empty() || needle.size() > line.size()) return 0;
  const char first = needle[0];
  const bool letter = first >= 'A' && first <= 'Z';
  const char lower = letter ? static_cast<char>(first + 32) : first;
  const size_t last = line.size() - needle.size();
  for (size_t i = 0; i <= last; ++i) {
    char c = line[i];
    if (c != first && c != lower) continue;
    size_t k = 1;
    while (k < needle.size() && UpperAscii(line[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return static_cast<int16_t>(i + 1);
  }
  return 0;
}

void EndSearch(Program& prog, int16_t keptPage, int32_t keptTop, int32_t keptFirst) {
  SearchState& s = prog.search;
  if (s.searchState == 1) {
    prog.layout.messageText = "Search found no match.  Press Return.";
    ShowMessageLine(prog);
    MoveCursor(prog, 25, 40);
    WaitKey(prog);
  }
  ShowKeyBar(prog);
  s.searchState = 0;
  s.resumeLine = 0;
  prog.window.windowPage = keptPage;
  LoadPageWindow(prog);
  prog.viewer.topLine = keptTop;
  prog.window.windowFirstLine = keptFirst;
  RedrawText(prog);
}

}  // namespace

void StartSearch(Program& prog) {
  SearchState& s = prog.search;
  PromptField(prog, "Text to Search For:", 25);
  s.hitColumn = 0;
  s.searchState = 0;
  if (prog.screen.lastKey == key::kEsc) {
    s.searchText.clear();
  } else {
    s.searchText = std::string(TrimTrailing(prog.field.fieldText));
    UpperCaseInPlace(s.searchText);
  }
  // A new text is searched from the line on top of the screen.
  s.resumeLine = 0;
  prog.viewer.lastDrawnTop = kNoLine;
  RunSearch(prog);
}

void RunSearch(Program& prog) {
  SearchState& s = prog.search;
  WindowState& w = prog.window;
  ViewerState& v = prog.viewer;
  if (s.searchText.empty()) return;
  const int16_t keptPage = w.windowPage;
  const int32_t keptTop = v.topLine;
  const int32_t keptFirst = w.windowFirstLine;
  prog.layout.messageText = "Searching....";
  ShowMessageLine(prog);
  MoveCursor(prog, 25, 16);

  const int16_t pageCount = prog.document.trailer.pageCount;
  // The document's last line: the separator line after the last page when
  // separators are shown.
  const int32_t lastLine = PageStride(prog) * pageCount;
  if (s.resumeLine == 0) s.resumeLine = v.topLine;
  int32_t line = s.resumeLine;
  // A resume line that the window no longer holds (the reader moved on
  // past the last hit): go on from the line on top of the screen.
  if (WindowHoldsLines(w) && line < w.windowFirstLine) line = v.topLine;

  // Every line from the starting line to the end of the document, in
  // order and each once, separator lines included.
  const std::string_view needle = s.searchText;
  for (; line <= lastLine; ++line) {
    if (!WindowHoldsLine(prog, line)) LoadWindowFor(prog, line);
    if (ReadKey(prog) == key::kEsc) break;
    int16_t p = FindFolded(WindowLine(prog, line - w.windowFirstLine + 1), needle);
    if (p != 0) {
      s.resumeLine = line + 1;
      v.topLine = line - 1;
      s.hitColumn = p;
      v.searchContinuable = -1;
      // The search has moved the window, and the hit may leave the top line
      // where it was: the next pass reloads and draws the rows afresh, which
      // also takes away the highlight of an earlier hit.
      v.lastDrawnTop = kNoLine;
      return;
    }
  }
  // No hit up to the end, or Esc while the window holds the last page: the
  // no-match message. Esc before that: the view comes back without one.
  s.searchState = (line > lastLine || WindowHoldsLine(prog, lastLine)) ? 1 : 2;
  EndSearch(prog, keptPage, keptTop, keptFirst);
}

void ShowSearchHit(Program& prog) {
  SearchState& s = prog.search;
  ViewerState& v = prog.viewer;
  const TextAttr attr = v.textAttr > 0x6F ? 0x0F : 0x70;
  const int32_t hitLine = s.resumeLine - 1;
  const int32_t row = s.resumeLine - v.topLine + 1;
  const std::string& line = WindowLine(prog, hitLine - prog.window.windowFirstLine + 1);
  const int16_t hitColumn = s.hitColumn;
  s.hitColumn = 0;
  if (row >= 2 && row <= 24 && WindowHoldsLines(prog.window)) {
    // Only the characters that the row shows are marked, never the
    // continuation marks in columns 1 and 80.
    const int32_t offset = v.hOffset;
    const int32_t firstColumn = offset > 1 ? 2 : 1;
    const int32_t lastColumn = static_cast<int32_t>(line.size()) > offset + 79 ? 79 : 80;
    int32_t from = hitColumn;  // 1-based position in the line
    int32_t to = std::min<int32_t>(hitColumn + static_cast<int32_t>(s.searchText.size()) - 1,
                                   static_cast<int32_t>(line.size()));
    from = std::max(from, firstColumn + offset - 1);
    to = std::min(to, lastColumn + offset - 1);
    if (from <= to) {
      PrintAt(prog, std::string_view(line).substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1)),
              static_cast<int16_t>(row), static_cast<int16_t>(from - offset + 1), attr);
    }
  }
  ShowKeyBar(prog);
}

}  // namespace tl

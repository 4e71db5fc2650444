#include "viewer/search.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "document/stored_scan.h"
#include "document/stored_search.h"
#include "screen/text.h"
#include "ui/prompt.h"
#include "viewer/layout.h"
#include "viewer/viewer.h"

namespace tl {
namespace {

void EndSearch(View& view, int16_t keptPage, int32_t keptTop, int32_t keptFirst) {
  SearchState& s = view.search;
  if (s.searchState == 1) {
    ShowMessageLine(view.screen, "Search found no match.  Press Return.");
    view.screen.MoveCursor(view.screen.BottomRow(), 40);
    view.screen.WaitKey();
  }
  ShowKeyBar(view);
  s.searchState = 0;
  s.resumeLine = 0;
  view.window.windowPage = keptPage;
  LoadPageWindow(view.window);
  view.viewer.topLine = keptTop;
  view.window.windowFirstLine = keptFirst;
  RedrawText(view);
}

}  // namespace

void StartSearch(View& view) {
  SearchState& s = view.search;
  // The field shows the previous search text.
  std::string initial(25, ' ');
  std::copy_n(s.searchText.begin(), std::min<size_t>(s.searchText.size(), 25), initial.begin());
  const FieldResult field = PromptField(view.screen, "Text to Search For:", std::move(initial));
  // Esc: no search, and the text from before stays for Space.
  if (field.Cancelled()) {
    view.viewer.lastDrawnTop = kNoLine;
    return;
  }
  s.hitColumn = 0;
  s.searchState = 0;
  s.searchText = std::string(TrimTrailing(field.text));
  UpperCaseInPlace(s.searchText);
  // A new text is searched from the line on top of the screen.
  s.resumeLine = 0;
  view.viewer.lastDrawnTop = kNoLine;
  RunSearch(view);
}

namespace {

// Where a walk through the document ended: a hit, or the end of the
// document, or Esc, with whether the window then held the last page.
struct WalkEnd {
  int32_t hitLine = 0;
  int16_t hitColumn = 0;
  bool reachedEnd = false;
  bool lastPageHeld = false;
};

// Every line from `line` to `lastLine` through the page window, loading it
// as the walk goes, the keyboard polled before each line. For machines
// with a small address space, where the window's pages live outside the
// program's data.
WalkEnd WalkThroughWindow(View& view, int32_t line, int32_t lastLine) {
  PageWindow& w = view.window;
  const FoldedNeedle needle = MakeFoldedNeedle(view.search.searchText);
  WalkEnd walk;
  for (; line <= lastLine; ++line) {
    if (!WindowHoldsLine(view.window, line)) LoadWindowFor(view.window, line);
    if (view.screen.ReadKey() == key::kEsc) break;
    const int16_t p = FindFolded(WindowLine(view.window, line - w.windowFirstLine + 1), needle);
    if (p != 0) {
      walk.hitLine = line;
      walk.hitColumn = p;
      return walk;
    }
  }
  walk.reachedEnd = line > lastLine;
  walk.lastPageHeld = WindowHoldsLine(view.window, lastLine);
  return walk;
}

// The same walk over the pages' stored bytes straight from the file, many
// pages at a time where the file is mapped into memory; the keyboard is
// polled before each run of pages. The window is loaded only for a hit,
// with the pages it would hold had it followed the walk line by line:
// those of the last line it did not hold.
WalkEnd WalkStoredPages(View& view, int32_t line, int32_t lastLine) {
  PageWindow& w = view.window;
  const int32_t stride = PageStride(view.document);
  const std::string_view needle = view.search.searchText;
  StoredPageSearch search(needle);
  const int16_t separatorColumn =
      view.document.trailer.pageSeparator == 1 ? FindFolded(std::string(kSeparatorLength, '='), MakeFoldedNeedle(needle)) : 0;
  const int16_t lastPage = static_cast<int16_t>(PageOfLine(view.document, lastLine));
  int32_t followedFirst = w.windowFirstLine;
  int16_t followedPage = w.windowPage;
  bool followed = false;
  const int32_t span = WindowSpan(view.window);
  const auto holds = [&](int32_t l) { return followedFirst >= 1 && l >= followedFirst && l < followedFirst + span; };
  const auto follow = [&](int32_t l) {
    if (holds(l)) return;
    followedPage = WindowPageFor(view.window, l);
    followedFirst = FirstLineOfPage(view.document, followedPage);
    followed = true;
  };
  WalkEnd walk;
  while (line <= lastLine) {
    const int16_t page = static_cast<int16_t>(PageOfLine(view.document, line));
    const int32_t pageFirst = FirstLineOfPage(view.document, page);
    follow(line);
    // Esc stops the search before this page.
    if (view.screen.ReadKey() == key::kEsc) break;
    // Every separator line holds the text: only this page can be searched
    // before the hit on its separator.
    const StoredPageSearch::Result found =
        search.Find(view.document, page, line - pageFirst + 1, separatorColumn != 0 ? page : lastPage);
    // The pages after the first, as the walk line by line would have come
    // to them.
    const int16_t through = found.hitPage != 0 ? found.hitPage : found.lastPage;
    for (int16_t p = static_cast<int16_t>(page + 1); p <= through; ++p) follow(FirstLineOfPage(view.document, p));
    if (found.hitPage != 0) {
      walk.hitLine = FirstLineOfPage(view.document, found.hitPage) + found.hitIndex - 1;
      walk.hitColumn = found.hitColumn;
      break;
    }
    if (separatorColumn != 0) {
      walk.hitLine = pageFirst + view.document.trailer.linesPerPage;
      walk.hitColumn = separatorColumn;
      break;
    }
    line = FirstLineOfPage(view.document, found.lastPage) + stride;
  }
  if (walk.hitLine != 0) {
    if (followed) {
      w.windowPage = followedPage;
      LoadPageWindow(view.window);
    }
    return walk;
  }
  walk.reachedEnd = line > lastLine;
  walk.lastPageHeld = holds(lastLine);
  return walk;
}

}  // namespace

void RunSearch(View& view) {
  SearchState& s = view.search;
  PageWindow& w = view.window;
  ViewerState& v = view.viewer;
  if (s.searchText.empty()) return;
  const int16_t keptPage = w.windowPage;
  const int32_t keptTop = v.topLine;
  const int32_t keptFirst = w.windowFirstLine;
  ShowMessageLine(view.screen, "Searching....");
  view.screen.MoveCursor(view.screen.BottomRow(), 16);

  // The document's last line: the separator line after the last page when
  // separators are shown.
  const int32_t lastLine = LastLineOfDocument(view.document);
  if (s.resumeLine == 0) s.resumeLine = v.topLine;
  int32_t line = s.resumeLine;
  // A resume line that the window no longer holds (the reader moved on
  // past the last hit): go on from the line on top of the screen.
  if (WindowHoldsLines(w) && line < w.windowFirstLine) line = v.topLine;
  if (line < 1) line = 1;

  // Every line from the starting line to the end of the document, in
  // order and each once, separator lines included.
  WalkEnd walk;
  // Pages are read ahead by the search itself where memory allows. A build
  // for a machine with a small address space never has the room, so its
  // program leaves that walk out (it still compiles there).
  if (kRoomToReadAheadPossible && view.document.platform.RoomToReadAhead()) {
    walk = WalkStoredPages(view, line, lastLine);
  } else {
    walk = WalkThroughWindow(view, line, lastLine);
  }
  if (walk.hitLine != 0) {
    s.resumeLine = walk.hitLine + 1;
    v.topLine = walk.hitLine - 1;
    s.hitColumn = walk.hitColumn;
    v.searchContinuable = -1;
    // The search has moved the window, and the hit may leave the top line
    // where it was: the next pass reloads and draws the rows afresh, which
    // also takes away the highlight of an earlier hit.
    v.lastDrawnTop = kNoLine;
    return;
  }
  // No hit up to the end, or Esc while the window holds the last page: the
  // no-match message. Esc before that: the view comes back without one.
  s.searchState = (walk.reachedEnd || walk.lastPageHeld) ? 1 : 2;
  EndSearch(view, keptPage, keptTop, keptFirst);
}

void ShowSearchHit(View& view) {
  SearchState& s = view.search;
  ViewerState& v = view.viewer;
  const TextAttr attr = v.textAttr > 0x6F ? 0x0F : 0x70;
  const int32_t hitLine = s.resumeLine - 1;
  const int32_t row = s.resumeLine - v.topLine + 1;
  const std::string_view line = WindowLine(view.window, hitLine - view.window.windowFirstLine + 1);
  const int16_t hitColumn = s.hitColumn;
  s.hitColumn = 0;
  if (row >= 2 && row < view.screen.BottomRow() && WindowHoldsLines(view.window)) {
    // Only the characters that the row shows are marked, never the
    // continuation marks in the first and last columns.
    const int32_t offset = v.hOffset;
    const int32_t width = view.screen.Columns();
    const int32_t firstColumn = offset > 1 ? 2 : 1;
    const int32_t lastColumn = static_cast<int32_t>(line.size()) > offset + width - 1 ? width - 1 : width;
    int32_t from = hitColumn;  // 1-based position in the line
    int32_t to = std::min<int32_t>(hitColumn + static_cast<int32_t>(s.searchText.size()) - 1,
                                   static_cast<int32_t>(line.size()));
    from = std::max(from, firstColumn + offset - 1);
    to = std::min(to, lastColumn + offset - 1);
    if (from <= to) {
      view.screen.PrintAt(line.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1)),
              static_cast<int16_t>(row), static_cast<int16_t>(from - offset + 1), attr);
    }
  }
  ShowKeyBar(view);
}

}  // namespace tl

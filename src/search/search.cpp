#include "search/search.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/stored_scan.h"
#include "document/stored_search.h"
#include "screen/text.h"
#include "ui/prompt.h"

namespace tl {
namespace {


}  // namespace

SearchResult StartSearch(Searching& searching, int32_t topLine, const Repaint& under) {
  SearchState& s = searching.search;
  // The field shows the previous search text.
  std::string initial(25, ' ');
  std::copy_n(s.searchText.begin(), std::min<size_t>(s.searchText.size(), 25), initial.begin());
  const FieldResult field = PromptField(searching.screen, "Text to Search For:", std::move(initial), under);
  // Esc: no search, and the text from before stays for Space.
  if (field.Cancelled()) return SearchResult{};
  s.searchText = std::string(TrimTrailing(field.text));
  UpperCaseInPlace(s.searchText);
  // A new text is searched from the line on top of the screen.
  s.resumeLine = 0;
  return RunSearch(searching, topLine, under);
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
WalkEnd WalkThroughWindow(Searching& searching, int32_t line, int32_t lastLine) {
  PageWindow& w = searching.window;
  const FoldedNeedle needle = MakeFoldedNeedle(searching.search.searchText);
  WalkEnd walk;
  for (; line <= lastLine; ++line) {
    if (!WindowHoldsLine(w, line)) LoadWindowFor(w, line);
    if (searching.screen.ReadKey() == key::kEsc) break;
    const int16_t p = FindFolded(WindowLine(w, line - w.windowFirstLine + 1), needle);
    if (p != 0) {
      walk.hitLine = line;
      walk.hitColumn = p;
      return walk;
    }
  }
  walk.reachedEnd = line > lastLine;
  walk.lastPageHeld = WindowHoldsLine(w, lastLine);
  return walk;
}

// The same walk over the pages' stored bytes straight from the file, many
// pages at a time where the file is mapped into memory; the keyboard is
// polled before each run of pages. The window is loaded only for a hit,
// with the pages it would hold had it followed the walk line by line:
// those of the last line it did not hold.
WalkEnd WalkStoredPages(Searching& searching, PageBlockReader& reader, int32_t line, int32_t lastLine) {
  PageWindow& w = searching.window;
  Document& document = searching.document;
  const int32_t stride = PageStride(document);
  const std::string_view needle = searching.search.searchText;
  StoredPageSearch search(needle, reader);
  const int16_t separatorColumn =
      document.trailer.pageSeparator == 1 ? FindFolded(std::string(kSeparatorLength, '='), MakeFoldedNeedle(needle)) : 0;
  const int16_t lastPage = static_cast<int16_t>(PageOfLine(document, lastLine));
  int32_t followedFirst = w.windowFirstLine;
  int16_t followedPage = w.windowPage;
  bool followed = false;
  const int32_t span = WindowSpan(w);
  const auto holds = [&](int32_t l) { return followedFirst >= 1 && l >= followedFirst && l < followedFirst + span; };
  const auto follow = [&](int32_t l) {
    if (holds(l)) return;
    followedPage = WindowPageFor(w, l);
    followedFirst = FirstLineOfPage(document, followedPage);
    followed = true;
  };
  WalkEnd walk;
  while (line <= lastLine) {
    const int16_t page = static_cast<int16_t>(PageOfLine(document, line));
    const int32_t pageFirst = FirstLineOfPage(document, page);
    follow(line);
    // Esc stops the search before this page.
    if (searching.screen.ReadKey() == key::kEsc) break;
    // Every separator line holds the text: only this page can be searched
    // before the hit on its separator.
    const StoredPageSearch::Result found =
        search.Find(document, page, line - pageFirst + 1, separatorColumn != 0 ? page : lastPage);
    // The pages after the first, as the walk line by line would have come
    // to them.
    const int16_t through = found.hitPage != 0 ? found.hitPage : found.lastPage;
    for (int16_t p = static_cast<int16_t>(page + 1); p <= through; ++p) follow(FirstLineOfPage(document, p));
    if (found.hitPage != 0) {
      walk.hitLine = FirstLineOfPage(document, found.hitPage) + found.hitIndex - 1;
      walk.hitColumn = found.hitColumn;
      break;
    }
    if (separatorColumn != 0) {
      walk.hitLine = pageFirst + document.trailer.linesPerPage;
      walk.hitColumn = separatorColumn;
      break;
    }
    line = FirstLineOfPage(document, found.lastPage) + stride;
  }
  if (walk.hitLine != 0) {
    if (followed) {
      w.windowPage = followedPage;
      LoadPageWindow(w);
    }
    return walk;
  }
  walk.reachedEnd = line > lastLine;
  walk.lastPageHeld = holds(lastLine);
  return walk;
}

}  // namespace

SearchResult RunSearch(Searching& searching, int32_t topLine, const Repaint& under) {
  SearchState& s = searching.search;
  PageWindow& w = searching.window;
  Screen& screen = searching.screen;
  SearchResult result;
  if (s.searchText.empty()) return result;
  const int16_t keptPage = w.windowPage;
  const int32_t keptFirst = w.windowFirstLine;
  ShowMessageLine(screen, "Searching....");
  screen.MoveCursor(screen.BottomRow(), 16);

  // The document's last line: the separator line after the last page when
  // separators are shown.
  const int32_t lastLine = LastLineOfDocument(searching.document);
  if (s.resumeLine == 0) s.resumeLine = topLine;
  int32_t line = s.resumeLine;
  // A resume line that the window no longer holds (the reader moved on
  // past the last hit): go on from the line on top of the screen.
  if (WindowHoldsLines(w) && line < w.windowFirstLine) line = topLine;
  if (line < 1) line = 1;

  // Every line from the starting line to the end of the document, in
  // order and each once, separator lines included.
  WalkEnd walk;
  // The pages as the walk over them reads or maps them: the file is
  // unmapped only once the result is on the screen.
  std::optional<PageBlockReader> reader;
  // Pages are read ahead by the search itself where memory allows. A build
  // for a machine with a small address space never has the room, so its
  // program leaves that walk out (it still compiles there).
  if (kRoomToReadAheadPossible && searching.document.platform.RoomToReadAhead()) {
    walk = WalkStoredPages(searching, reader.emplace(), line, lastLine);
  } else {
    walk = WalkThroughWindow(searching, line, lastLine);
  }
  if (walk.hitLine != 0) {
    s.resumeLine = walk.hitLine + 1;
    result.end = SearchEnd::kHit;
    result.line = walk.hitLine;
    result.column = walk.hitColumn;
    return result;
  }
  // No hit up to the end, or Esc while the window holds the last page: the
  // no-match message. Esc before that: no message.
  if (walk.reachedEnd || walk.lastPageHeld) {
    MessageUntilKey(screen, "Search found no match.  Press Return.", 40, under);
    result.end = SearchEnd::kNoMatch;
  } else {
    result.end = SearchEnd::kCancelled;
  }
  // The next search starts again from the line on top of the view, and
  // the window holds the pages it held before.
  s.resumeLine = 0;
  w.windowPage = keptPage;
  LoadPageWindow(w);
  w.windowFirstLine = keptFirst;
  return result;
}

}  // namespace tl

#include "search/search.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "document/codec.h"
#include "document/stored_page.h"
#include "document/stored_scan.h"
#include "screen/text.h"
#include "ui/prompt.h"

namespace tl {
namespace {

// Finds the text in the lines of one page at a time, from the page's
// stored bytes: only lines whose stored form may hold it are expanded.
class PageSearch {
 public:
  explicit PageSearch(std::string_view needle)
      : needle_(MakeFoldedNeedle(needle)), pattern_(MakeStoredPattern(needle)) {}

  // The first text line (1-based) from `from` on in `page` that holds the
  // text, with the text's position in it in `column`; 0 for none.
  int32_t Find(Document& document, int16_t page, int32_t from, int16_t& column) {
    const std::string_view bytes = ReadPageView(document, reader_, page);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t size = bytes.size();
    StoredPageCutter cut(static_cast<uint32_t>(size), PageRecordOf(document, page).lineCount,
                         document.trailer.linesPerPage);
    const int32_t stored = cut.Lines();
    if (from > stored) return 0;
    for (int32_t i = 1; i < from; ++i) cut.Next(data[i - 1]);
    // The lines from `from` on lie one after another up to `end`.
    StoredPageCutter rest = cut;
    for (int32_t i = from; i <= stored; ++i) rest.Next(data[i - 1]);
    const size_t end = std::min<size_t>(rest.Cursor(), size);

    // Line i lies at [lineStart, lineEnd).
    int32_t i = from;
    StoredLine line = cut.Next(data[i - 1]);
    size_t lineStart = line.offset;
    size_t lineEnd = line.offset + line.length;
    size_t pos = lineStart;
    const auto nextLine = [&] {
      ++i;
      if (i <= stored) {
        line = cut.Next(data[i - 1]);
        lineStart = line.offset;
        lineEnd = line.offset + line.length;
      } else {
        lineStart = lineEnd = end;
      }
    };
    if (pattern_.everyLine) {
      for (; i <= stored; nextLine()) {
        if (lineEnd > lineStart && (column = FindInLine(data, lineStart, lineEnd)) != 0) return i;
      }
      return 0;
    }
    while (pos < end) {
      const size_t k = NextStoredCandidate(pattern_, data, pos, end);
      if (k >= end) break;
      while (lineEnd <= k) nextLine();
      if (ForcesExpansion(data, k, lineEnd) || StoredStretchAt(pattern_, data, k, lineEnd)) {
        if ((column = FindInLine(data, lineStart, lineEnd)) != 0) return i;
        pos = lineEnd;
      } else {
        pos = k + 1;
      }
    }
    return 0;
  }

 private:
  int16_t FindInLine(const uint8_t* data, size_t at, size_t end) const {
    char text[kDecodeBufferSize];
    const size_t length = DecodeLineTo(std::string_view(reinterpret_cast<const char*>(data) + at, end - at), text);
    return FindFolded(std::string_view(text, length), needle_);
  }

  FoldedNeedle needle_;
  StoredPattern pattern_;
  PageBlockReader reader_;
};

}  // namespace

SearchResult StartSearch(Searching& searching, int32_t topLine, Repaint under) {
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
  return RunSearch(searching, topLine);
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

// The same walk a page at a time, from the pages' stored bytes read
// straight from the file; the keyboard is polled once a page. The window
// is loaded only for a hit, with the pages it would hold had it followed
// the walk line by line: those of the last line it did not hold.
WalkEnd WalkStoredPages(Searching& searching, int32_t line, int32_t lastLine) {
  PageWindow& w = searching.window;
  Document& document = searching.document;
  const int32_t stride = PageStride(document);
  const int32_t linesPerPage = document.trailer.linesPerPage;
  const std::string_view needle = searching.search.searchText;
  PageSearch pages(needle);
  const int16_t separatorColumn =
      document.trailer.pageSeparator == 1 ? FindFolded(std::string(kSeparatorLength, '='), MakeFoldedNeedle(needle)) : 0;
  int32_t followedFirst = w.windowFirstLine;
  int16_t followedPage = w.windowPage;
  bool followed = false;
  const int32_t span = WindowSpan(w);
  const auto holds = [&](int32_t l) { return followedFirst >= 1 && l >= followedFirst && l < followedFirst + span; };
  WalkEnd walk;
  while (line <= lastLine) {
    const int32_t page = PageOfLine(document, line);
    const int32_t pageFirst = FirstLineOfPage(document, page);
    if (!holds(line)) {
      followedPage = WindowPageFor(w, line);
      followedFirst = FirstLineOfPage(document, followedPage);
      followed = true;
    }
    // Esc stops the search before this page.
    if (searching.screen.ReadKey() == key::kEsc) break;
    const int32_t index = line - pageFirst + 1;  // 1 .. stride
    if (index <= linesPerPage) {
      int16_t column = 0;
      const int32_t found = pages.Find(document, static_cast<int16_t>(page), index, column);
      if (found != 0) {
        walk.hitLine = pageFirst + found - 1;
        walk.hitColumn = column;
        break;
      }
    }
    if (separatorColumn != 0) {
      walk.hitLine = pageFirst + linesPerPage;
      walk.hitColumn = separatorColumn;
      break;
    }
    line = pageFirst + stride;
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

SearchResult RunSearch(Searching& searching, int32_t topLine) {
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
  // Pages are read ahead by the search itself where memory allows. A build
  // for a machine with a small address space never has the room, so its
  // program leaves that walk out (it still compiles there).
  if (kRoomToReadAheadPossible && searching.document.platform.RoomToReadAhead()) {
    walk = WalkStoredPages(searching, line, lastLine);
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
    ShowMessageLine(screen, "Search found no match.  Press Return.");
    screen.MoveCursor(screen.BottomRow(), 40);
    screen.WaitKey();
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

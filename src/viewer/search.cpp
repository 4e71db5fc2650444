#include "viewer/search.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/program.h"
#include "document/codec.h"
#include "document/stored_scan.h"
#include "screen/text.h"
#include "ui/prompt.h"
#include "viewer/layout.h"
#include "viewer/viewer.h"

namespace tl {
namespace {

// The first position (1-based) of the upper-case `needle` in `line` with
// the letters a to z folded, or 0. Places are tried by the needle's
// character at `anchor`, best its rarest.
int16_t FindFolded(std::string_view line, std::string_view needle, size_t anchor = 0) {
  if (needle.empty() || needle.size() > line.size() || anchor >= needle.size()) return 0;
  const char sought = needle[anchor];
  const bool letter = sought >= 'A' && sought <= 'Z';
  const char lower = letter ? static_cast<char>(sought + 32) : sought;
  const size_t last = line.size() - needle.size();
  for (size_t i = 0; i <= last; ++i) {
    const char c = line[i + anchor];
    if (c != sought && c != lower) continue;
    size_t k = 0;
    while (k < needle.size() && UpperAscii(line[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return static_cast<int16_t>(i + 1);
  }
  return 0;
}

// Finds the text in the lines of one page at a time, from the page's
// stored bytes: only lines whose stored form may hold it are expanded.
class PageSearch {
 public:
  explicit PageSearch(std::string_view needle)
      : needle_(needle), anchor_(RarestCharacter(needle)), pattern_(MakeStoredPattern(needle)) {}

  // The first text line (1-based) from `from` on in `page` that holds the
  // text, with the text's position in it in `column`; 0 for none.
  int32_t Find(Program& prog, int16_t page, int32_t from, int16_t& column) {
    const std::string_view bytes = ReadPageView(prog, reader_, page);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t size = bytes.size();
    // The lines' stored bytes follow the length table one after another,
    // cut at the end of the page bytes as the page window cuts them. Lines
    // past the table, or past the page's lines, are empty.
    const size_t table = std::min<size_t>(size, PageRecordOf(prog, page).lineCount);
    const int32_t stored = std::min<int32_t>(static_cast<int32_t>(table), prog.document.trailer.linesPerPage);
    if (from > stored) return 0;
    size_t pos = table;
    for (int32_t i = 1; i < from; ++i) pos += data[i - 1];
    size_t end = pos;
    for (int32_t i = from; i <= stored; ++i) end += data[i - 1];
    pos = std::min(pos, size);
    end = std::min(end, size);

    // Line i lies at [lineStart, lineEnd).
    int32_t i = from;
    size_t lineStart = pos;
    size_t lineEnd = std::min(pos + data[i - 1], end);
    const auto nextLine = [&] {
      ++i;
      lineStart = lineEnd;
      lineEnd = i <= stored ? std::min(lineStart + data[i - 1], end) : end;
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
      if (data[k] >= 0xFC || StoredStretchAt(pattern_, data, k, lineEnd)) {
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
    return FindFolded(std::string_view(text, length), needle_, anchor_);
  }

  std::string_view needle_;
  size_t anchor_;
  StoredPattern pattern_;
  PageBlockReader reader_;
};

void EndSearch(Program& prog, int16_t keptPage, int32_t keptTop, int32_t keptFirst) {
  SearchState& s = prog.search;
  if (s.searchState == 1) {
    ShowMessageLine(prog.screen, "Search found no match.  Press Return.");
    prog.screen.MoveCursor(prog.screen.BottomRow(), 40);
    prog.screen.WaitKey();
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
  // The field shows the previous search text.
  std::string initial(25, ' ');
  std::copy_n(s.searchText.begin(), std::min<size_t>(s.searchText.size(), 25), initial.begin());
  const FieldResult field = PromptField(prog.screen, "Text to Search For:", std::move(initial));
  s.hitColumn = 0;
  s.searchState = 0;
  if (field.Cancelled()) {
    s.searchText.clear();
  } else {
    s.searchText = std::string(TrimTrailing(field.text));
    UpperCaseInPlace(s.searchText);
  }
  // A new text is searched from the line on top of the screen.
  s.resumeLine = 0;
  prog.viewer.lastDrawnTop = kNoLine;
  RunSearch(prog);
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
[[maybe_unused]] WalkEnd WalkThroughWindow(Program& prog, int32_t line, int32_t lastLine) {
  WindowState& w = prog.window;
  const std::string_view needle = prog.search.searchText;
  WalkEnd walk;
  for (; line <= lastLine; ++line) {
    if (!WindowHoldsLine(prog, line)) LoadWindowFor(prog, line);
    if (prog.screen.ReadKey() == key::kEsc) break;
    const int16_t p = FindFolded(WindowLine(prog, line - w.windowFirstLine + 1), needle);
    if (p != 0) {
      walk.hitLine = line;
      walk.hitColumn = p;
      return walk;
    }
  }
  walk.reachedEnd = line > lastLine;
  walk.lastPageHeld = WindowHoldsLine(prog, lastLine);
  return walk;
}

// The same walk a page at a time, from the pages' stored bytes read
// straight from the file; the keyboard is polled once a page. The window
// is loaded only for a hit, with the pages it would hold had it followed
// the walk line by line: those of the last line it did not hold.
WalkEnd WalkStoredPages(Program& prog, int32_t line, int32_t lastLine) {
  WindowState& w = prog.window;
  const int32_t stride = PageStride(prog);
  const int32_t linesPerPage = prog.document.trailer.linesPerPage;
  const std::string_view needle = prog.search.searchText;
  PageSearch search(needle);
  const int16_t separatorColumn =
      prog.document.trailer.pageSeparator == 1 ? FindFolded(std::string(kSeparatorLength, '='), needle) : 0;
  int32_t followedFirst = w.windowFirstLine;
  int16_t followedPage = w.windowPage;
  bool followed = false;
  const int32_t span = WindowSpan(prog);
  const auto holds = [&](int32_t l) { return followedFirst >= 1 && l >= followedFirst && l < followedFirst + span; };
  WalkEnd walk;
  while (line <= lastLine) {
    const int32_t page = PageOfLine(prog, line);
    const int32_t pageFirst = FirstLineOfPage(prog, page);
    if (!holds(line)) {
      followedPage = WindowPageFor(prog, line);
      followedFirst = FirstLineOfPage(prog, followedPage);
      followed = true;
    }
    // Esc stops the search before this page.
    if (prog.screen.ReadKey() == key::kEsc) break;
    const int32_t index = line - pageFirst + 1;  // 1 .. stride
    if (index <= linesPerPage) {
      int16_t column = 0;
      const int32_t found = search.Find(prog, static_cast<int16_t>(page), index, column);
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
      LoadPageWindow(prog);
    }
    return walk;
  }
  walk.reachedEnd = line > lastLine;
  walk.lastPageHeld = holds(lastLine);
  return walk;
}

// Pages are read in blocks of the search's own where memory allows.
constexpr bool kSearchStoredPages = sizeof(size_t) >= 8;

}  // namespace

void RunSearch(Program& prog) {
  SearchState& s = prog.search;
  WindowState& w = prog.window;
  ViewerState& v = prog.viewer;
  if (s.searchText.empty()) return;
  const int16_t keptPage = w.windowPage;
  const int32_t keptTop = v.topLine;
  const int32_t keptFirst = w.windowFirstLine;
  ShowMessageLine(prog.screen, "Searching....");
  prog.screen.MoveCursor(prog.screen.BottomRow(), 16);

  const int16_t pageCount = prog.document.trailer.pageCount;
  // The document's last line: the separator line after the last page when
  // separators are shown.
  const int32_t lastLine = PageStride(prog) * pageCount;
  if (s.resumeLine == 0) s.resumeLine = v.topLine;
  int32_t line = s.resumeLine;
  // A resume line that the window no longer holds (the reader moved on
  // past the last hit): go on from the line on top of the screen.
  if (WindowHoldsLines(w) && line < w.windowFirstLine) line = v.topLine;
  if (line < 1) line = 1;

  // Every line from the starting line to the end of the document, in
  // order and each once, separator lines included.
  WalkEnd walk;
  if constexpr (kSearchStoredPages) {
    walk = WalkStoredPages(prog, line, lastLine);
  } else {
    walk = WalkThroughWindow(prog, line, lastLine);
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
  EndSearch(prog, keptPage, keptTop, keptFirst);
}

void ShowSearchHit(Program& prog) {
  SearchState& s = prog.search;
  ViewerState& v = prog.viewer;
  const TextAttr attr = v.textAttr > 0x6F ? 0x0F : 0x70;
  const int32_t hitLine = s.resumeLine - 1;
  const int32_t row = s.resumeLine - v.topLine + 1;
  const std::string_view line = WindowLine(prog, hitLine - prog.window.windowFirstLine + 1);
  const int16_t hitColumn = s.hitColumn;
  s.hitColumn = 0;
  if (row >= 2 && row < prog.screen.BottomRow() && WindowHoldsLines(prog.window)) {
    // Only the characters that the row shows are marked, never the
    // continuation marks in the first and last columns.
    const int32_t offset = v.hOffset;
    const int32_t width = prog.screen.Columns();
    const int32_t firstColumn = offset > 1 ? 2 : 1;
    const int32_t lastColumn = static_cast<int32_t>(line.size()) > offset + width - 1 ? width - 1 : width;
    int32_t from = hitColumn;  // 1-based position in the line
    int32_t to = std::min<int32_t>(hitColumn + static_cast<int32_t>(s.searchText.size()) - 1,
                                   static_cast<int32_t>(line.size()));
    from = std::max(from, firstColumn + offset - 1);
    to = std::min(to, lastColumn + offset - 1);
    if (from <= to) {
      prog.screen.PrintAt(line.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1)),
              static_cast<int16_t>(row), static_cast<int16_t>(from - offset + 1), attr);
    }
  }
  ShowKeyBar(prog);
}

}  // namespace tl

#include "viewer/viewer.h"

#include <algorithm>
#include <optional>

#include "screen/text.h"
#include "ui/prompt.h"
#include "viewer/layout.h"

namespace tl {
namespace {

constexpr uint8_t kMarkLeft = 0xAE;   // «
constexpr uint8_t kMarkRight = 0xAF;  // »

void Redraw(View& view) { view.viewer.lastDrawnTop = kNoLine; }

// F4: the page jump. A page number moves the first line of that page to
// the first text row; Esc leaves the view where it was.
void JumpToPage(View& view) {
  const FieldResult field = PromptField(view.screen, " Enter Page Number:", std::string(4, ' '), ViewerUnderBox(view));
  Redraw(view);
  if (!field.Cancelled() && field.value != 0) view.viewer.topLine = FirstLineOfPage(view.document, field.value);
  ShowKeyBar(view);
}

// Acts on one key; returns the next screen when the key leaves the viewer.
std::optional<ViewerEnd> ActOnKey(View& view, KeyCode k) {
  ViewerState& v = view.viewer;
  switch (k) {
    case key::kUp: --v.topLine; break;
    case key::kDown: ++v.topLine; break;
    // A screen less one line of overlap.
    case key::kPgUp: v.topLine -= TextRows(view.screen) - 1; break;
    case key::kPgDn: v.topLine += TextRows(view.screen) - 1; break;
    case key::kHome: v.topLine = 1; break;
    case key::kEnd: v.topLine = v.lastTop; break;
    case key::kLeft:
      if (v.hOffset > 1) {
        --v.hOffset;
        Redraw(view);
      }
      break;
    case key::kRight:
      if (v.hOffset < v.hOffsetMax) {
        ++v.hOffset;
        Redraw(view);
      }
      break;
    case key::kTab:
      v.hOffset = static_cast<int16_t>(std::min<int>(v.hOffset + 5, v.hOffsetMax));
      Redraw(view);
      break;
    case key::kShiftTab:
      if (v.hOffset > 1) {
        v.hOffset = static_cast<int16_t>(std::max(v.hOffset - 5, 1));
        Redraw(view);
      }
      break;
    case key::kCtrlLeft:
      v.hOffset = 1;
      Redraw(view);
      break;
    case key::kCtrlRight:
      v.hOffset = v.hOffsetMax;
      Redraw(view);
      break;
    case key::kF1:
      ShowHelpWindow(view);
      RedrawText(view);
      break;
    case key::kF4: JumpToPage(view); break;
    case key::kF3: SearchInView(view, true); break;
    case key::kSpace: SearchInView(view, false); break;
    case key::kF2:
      if (view.document.trailer.printEnabled) return ViewerEnd::kPrint;
      break;
    case 'F':
    case 'f':
      v.textAttr = NextForeground(v.textAttr);
      RedrawText(view);
      break;
    case 'B':
    case 'b':
      v.textAttr = NextBackground(v.textAttr);
      RedrawText(view);
      break;
    case key::kF10:
      if (view.leavePopUp) return ViewerEnd::kLeavePopUp;
      break;
    case key::kEsc: v.quitViewer = -1; break;
    default: break;
  }
  return std::nullopt;
}

}  // namespace

int16_t TextRows(const Screen& screen) { return static_cast<int16_t>(screen.BottomRow() - 2); }

int32_t LastTop(const Document& document, const Screen& screen) {
  return LastLineOfDocument(document) - (TextRows(screen) - 2);
}

void ViewerLayout(View& view) {
  ViewerState& v = view.viewer;
  v.lastTop = LastTop(view.document, view.screen);
  v.hOffsetMax = HOffsetMaxFor(view.screen.Columns());
  v.hOffset = std::min(v.hOffset, v.hOffsetMax);
  Redraw(view);
  DrawViewerFrame(view);
}

void DrawViewerAgain(void* context) {
  View& view = *static_cast<View*>(context);
  ViewerLayout(view);
  ViewerSettle(view);
}

ViewerEnd EnterViewer(View& view) {
  view.screen.HideCursor();
  view.viewer.viewerActive = -1;
  view.screen.Measure();
  ViewerLayout(view);
  view.viewer.quitViewer = 0;
  return ViewerLoop(view);
}

void ViewerSettle(View& view) {
  ViewerState& v = view.viewer;
  PageWindow& w = view.window;
  const int16_t pageCount = view.document.trailer.pageCount;
  // The last screen ends with the document's last line on the last text
  // row (24 on a screen of 25 rows); a document shorter than the screen
  // starts at its first line.
  if (v.topLine < 1) v.topLine = 1;
  if (v.topLine >= v.lastTop) v.topLine = v.lastTop - 1;
  if (v.topLine < 1) v.topLine = 1;
  if (v.topLine == v.lastDrawnTop) return;

  if (!WindowHoldsLines(w) || v.topLine < w.windowFirstLine ||
      v.topLine + TextRows(view.screen) > w.windowFirstLine + WindowSpan(view.window)) {
    LoadWindowFor(view.window, v.topLine);
  }
  // The page of the line on the last text row.
  int32_t shown = PageOfLine(view.document, v.topLine + TextRows(view.screen) - 1);
  v.shownPage = static_cast<int16_t>(std::min<int32_t>(shown, pageCount));
  ShowPageIndicator(view, v.shownPage);
  RedrawText(view);
}

ViewerEnd ViewerLoop(View& view) {
  ViewerState& v = view.viewer;
  for (;;) {
    ViewerSettle(view);
    if (v.hitColumn != 0) {
      ShowSearchHit(view);
    } else if (v.searchContinuable) {
      v.searchContinuable = 0;
      ShowKeyBar(view);
    }
    KeyCode k = view.screen.WaitKeyOrResize();
    if (k == key::kResized) {
      // Laid out afresh at the new size, at the same top line.
      ViewerLayout(view);
      continue;
    }
    if (std::optional<ViewerEnd> next = ActOnKey(view, k)) return *next;
    if (v.quitViewer) return ViewerEnd::kLeave;
  }
}

void RedrawText(View& view) {
  ViewerState& v = view.viewer;
  const PageWindow& w = view.window;
  const int32_t span = WindowSpan(view.window);
  const size_t offset = static_cast<size_t>(v.hOffset);
  // Every row is written over the whole width, so that the rows cover
  // whatever a box left on them.
  char row[kMaxScreenColumns];
  const auto width = static_cast<size_t>(std::min<int16_t>(view.screen.Columns(), kMaxScreenColumns));
  const int16_t last = static_cast<int16_t>(view.screen.BottomRow() - 1);
  for (int16_t r = 2; r <= last; ++r) {
    int32_t index = (r - 1) + v.topLine - w.windowFirstLine;
    std::string_view line;
    if (WindowHoldsLines(w) && index >= 1 && index <= span) line = WindowLine(view.window, index);
    std::fill(row, row + width, ' ');
    if (offset <= 1) {
      std::copy_n(line.begin(), std::min<size_t>(line.size(), width), row);
    } else {
      row[0] = static_cast<char>(kMarkLeft);
      if (line.size() > offset) {
        std::copy_n(line.begin() + static_cast<std::ptrdiff_t>(offset),
                    std::min<size_t>(line.size() - offset, width - 1), row + 1);
      }
    }
    if (line.size() > offset + width - 1) row[width - 1] = static_cast<char>(kMarkRight);
    view.screen.PrintAt(std::string_view(row, width), r, 1, v.textAttr);
  }
  v.lastDrawnTop = v.topLine;
  ++v.textRedraws;
}

void SearchInView(View& view, bool askForText) {
  ViewerState& v = view.viewer;
  const Repaint under = ViewerUnderBox(view);
  const SearchResult found = askForText ? StartSearch(view, v.topLine, under) : RunSearch(view, v.topLine, under);
  if (found.end == SearchEnd::kHit) {
    // The hit's line on the second text row. The search has moved the
    // window, and the hit may leave the top line where it was: the next
    // pass reloads and draws the rows afresh, which also takes away the
    // highlight of an earlier hit.
    v.topLine = found.line - 1;
    v.hitLine = found.line;
    v.hitColumn = found.column;
    v.searchContinuable = -1;
    Redraw(view);
  } else if (found.end != SearchEnd::kNoText) {
    // The view as it was before the search, over the message line and
    // whatever the prompt window covered.
    ShowKeyBar(view);
    RedrawText(view);
  } else if (askForText) {
    // The next pass draws the text rows over the prompt window.
    Redraw(view);
  }
}

void ShowSearchHit(View& view) {
  ViewerState& v = view.viewer;
  const TextAttr attr = v.textAttr > 0x6F ? 0x0F : 0x70;
  const int32_t row = v.hitLine - v.topLine + 2;
  const std::string_view line = WindowLine(view.window, v.hitLine - view.window.windowFirstLine + 1);
  const int16_t hitColumn = v.hitColumn;
  v.hitColumn = 0;
  if (row >= 2 && row < view.screen.BottomRow() && WindowHoldsLines(view.window)) {
    // Only the characters that the row shows are marked, never the
    // continuation marks in the first and last columns.
    const int32_t offset = v.hOffset;
    const int32_t width = view.screen.Columns();
    const int32_t firstColumn = offset > 1 ? 2 : 1;
    const int32_t lastColumn = static_cast<int32_t>(line.size()) > offset + width - 1 ? width - 1 : width;
    int32_t from = hitColumn;  // 1-based position in the line
    int32_t to = std::min<int32_t>(hitColumn + static_cast<int32_t>(view.search.searchText.size()) - 1,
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

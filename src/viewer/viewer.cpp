#include "viewer/viewer.h"

#include <algorithm>
#include <optional>

#include "app/menu.h"
#include "app/program.h"
#include "print/print.h"
#include "screen/text.h"
#include "ui/prompt.h"
#include "viewer/layout.h"
#include "viewer/search.h"

namespace tl {
namespace {

constexpr uint8_t kMarkLeft = 0xAE;   // «
constexpr uint8_t kMarkRight = 0xAF;  // »

void Redraw(Program& prog) { prog.viewer.lastDrawnTop = kNoLine; }

// F4: the page jump. A page number moves the first line of that page to
// the first text row.
void JumpToPage(Program& prog) {
  const FieldResult field = PromptField(prog.screen, " Enter Page Number:", std::string(4, ' '));
  Redraw(prog);
  if (field.value != 0) prog.viewer.topLine = FirstLineOfPage(prog, field.value);
  ShowKeyBar(prog);
}

// Acts on one key; returns the next screen when the key leaves the viewer.
std::optional<NextScreen> ActOnKey(Program& prog, KeyCode k) {
  ViewerState& v = prog.viewer;
  switch (k) {
    case key::kUp: --v.topLine; break;
    case key::kDown: ++v.topLine; break;
    // A screen less one line of overlap.
    case key::kPgUp: v.topLine -= TextRows(prog) - 1; break;
    case key::kPgDn: v.topLine += TextRows(prog) - 1; break;
    case key::kHome: v.topLine = 1; break;
    case key::kEnd: v.topLine = v.lastTop; break;
    case key::kLeft:
      if (v.hOffset > 1) {
        --v.hOffset;
        Redraw(prog);
      }
      break;
    case key::kRight:
      if (v.hOffset < v.hOffsetMax) {
        ++v.hOffset;
        Redraw(prog);
      }
      break;
    case key::kTab:
      v.hOffset = static_cast<int16_t>(std::min<int>(v.hOffset + 5, v.hOffsetMax));
      Redraw(prog);
      break;
    case key::kShiftTab:
      if (v.hOffset > 1) {
        v.hOffset = static_cast<int16_t>(std::max(v.hOffset - 5, 1));
        Redraw(prog);
      }
      break;
    case key::kCtrlLeft:
      v.hOffset = 1;
      Redraw(prog);
      break;
    case key::kCtrlRight:
      v.hOffset = v.hOffsetMax;
      Redraw(prog);
      break;
    case key::kF1:
      ShowHelpWindow(prog);
      RedrawText(prog);
      break;
    case key::kF4: JumpToPage(prog); break;
    case key::kF3: StartSearch(prog); break;
    case key::kSpace: RunSearch(prog); break;
    case key::kF2:
      if (prog.document.trailer.printEnabled) {
        PrintPrompt(prog);
        Redraw(prog);
        InvalidateWindow(prog);
        ShowKeyBar(prog);
      }
      break;
    case 'F':
    case 'f':
      v.textAttr = NextForeground(v.textAttr);
      RedrawText(prog);
      break;
    case 'B':
    case 'b':
      v.textAttr = NextBackground(v.textAttr);
      RedrawText(prog);
      break;
    case key::kF10:
      if (prog.app.menuInUse && prog.resident.poppedUp) return NextScreen::kExit;
      break;
    case key::kEsc: v.quitViewer = -1; break;
    default: break;
  }
  return std::nullopt;
}

}  // namespace

int16_t TextRows(const Program& prog) { return static_cast<int16_t>(prog.screen.BottomRow() - 2); }

int32_t LastTop(const Program& prog) {
  return PageStride(prog) * prog.document.trailer.pageCount - (TextRows(prog) - 2);
}

void ViewerLayout(Program& prog) {
  ViewerState& v = prog.viewer;
  v.lastTop = LastTop(prog);
  v.hOffsetMax = HOffsetMaxFor(prog.screen.Columns());
  v.hOffset = std::min(v.hOffset, v.hOffsetMax);
  v.lastDrawnTop = kNoLine;
  DrawViewerFrame(prog);
}

NextScreen EnterViewer(Program& prog) {
  prog.screen.HideCursor();
  prog.viewer.viewerActive = -1;
  prog.screen.Measure();
  ViewerLayout(prog);
  prog.viewer.quitViewer = 0;
  return ViewerLoop(prog);
}

void ViewerSettle(Program& prog) {
  ViewerState& v = prog.viewer;
  WindowState& w = prog.window;
  const int16_t pageCount = prog.document.trailer.pageCount;
  const int32_t stride = PageStride(prog);
  // The last screen ends with the document's last line on the last text
  // row (24 on a screen of 25 rows); a
  // document shorter than the screen starts at its first line.
  if (v.topLine < 1) v.topLine = 1;
  if (v.topLine >= v.lastTop) v.topLine = v.lastTop - 1;
  if (v.topLine < 1) v.topLine = 1;
  if (v.topLine == v.lastDrawnTop) return;

  if (!WindowHoldsLines(w) || v.topLine < w.windowFirstLine ||
      v.topLine + TextRows(prog) > w.windowFirstLine + WindowSpan(prog)) {
    LoadWindowFor(prog, v.topLine);
  }
  // The page of the line on the last text row.
  int32_t shown = (v.topLine + TextRows(prog) - 2) / stride + 1;
  v.shownPage = static_cast<int16_t>(std::min<int32_t>(shown, pageCount));
  ShowPageIndicator(prog, v.shownPage);
  RedrawText(prog);
}

NextScreen ViewerLoop(Program& prog) {
  ViewerState& v = prog.viewer;
  for (;;) {
    // A screen that changed its size (during a prompt, a search or the
    // help window as well) is laid out anew, from the same top line.
    if (prog.screen.Measure()) ViewerLayout(prog);
    ViewerSettle(prog);
    if (prog.search.hitColumn != 0) {
      ShowSearchHit(prog);
    } else if (v.searchContinuable) {
      v.searchContinuable = 0;
      ShowKeyBar(prog);
    }
    KeyCode k = prog.screen.WaitKeyOrResize();
    if (std::optional<NextScreen> next = ActOnKey(prog, k)) return *next;
    if (v.quitViewer) return prog.app.menuInUse ? MenuOrExit(prog) : NextScreen::kExit;
  }
}

void RedrawText(Program& prog) {
  ViewerState& v = prog.viewer;
  const WindowState& w = prog.window;
  const int32_t span = WindowSpan(prog);
  const size_t offset = static_cast<size_t>(v.hOffset);
  // Every row is written over the whole width, so that the rows cover
  // whatever a box left on them.
  char row[kMaxScreenColumns];
  const auto width = static_cast<size_t>(std::min<int16_t>(prog.screen.Columns(), kMaxScreenColumns));
  const int16_t last = static_cast<int16_t>(prog.screen.BottomRow() - 1);
  for (int16_t r = 2; r <= last; ++r) {
    int32_t index = (r - 1) + v.topLine - w.windowFirstLine;
    std::string_view line;
    if (WindowHoldsLines(w) && index >= 1 && index <= span) line = WindowLine(prog, index);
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
    prog.screen.PrintAt(std::string_view(row, width), r, 1, v.textAttr);
  }
  v.lastDrawnTop = v.topLine;
  ++v.textRedraws;
}

}  // namespace tl

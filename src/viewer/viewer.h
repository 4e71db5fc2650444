// The viewer: the view position in the document, the text rows with
// horizontal panning, and the keys that move and colour the view.
#pragma once

#include <cstdint>

#include "document/document.h"
#include "document/window.h"
#include "screen/screen.h"
#include "search/search.h"
#include "ui/field.h"

namespace tl {

// Lines hold up to 135 characters, and a separator line 136; on the
// 80-column screen the view pans up to character 56.
inline constexpr int16_t kLongestLine = 136;
inline constexpr int16_t kHOffsetMax = kLongestLine - kScreenColumns;
// The largest offset at which the line characters begin on a screen of
// `columns`: 1 where the longest line fits.
inline constexpr int16_t HOffsetMaxFor(int16_t columns) {
  return static_cast<int16_t>(columns < kLongestLine ? kLongestLine - columns : 1);
}

struct ViewerState {
  int32_t topLine = 1;
  int32_t lastTop = 0;
  int32_t lastDrawnTop = -999;
  int16_t hOffset = 1;
  int16_t hOffsetMax = kHOffsetMax;
  TextAttr textAttr = 0x1F;
  int16_t shownPage = 0;
  int16_t viewerActive = 0;
  int16_t quitViewer = 0;
  int16_t searchContinuable = 0;
  // A search hit waiting to be highlighted: its line and its 1-based
  // position in the line (0: none).
  int32_t hitLine = 0;
  int16_t hitColumn = 0;
  int32_t textRedraws = 0;  // times the text rows were drawn, for measurements
};

// What the viewer works on: what the search works on (the screen, the
// document and its page window, the search's state), and its own state.
struct View : Searching {
  ViewerState& viewer;
  // F10 leaves the pop-up (in a pop-up with the main menu in use).
  bool leavePopUp = false;
};

// How the viewer was left.
enum class ViewerEnd : uint8_t {
  kLeave,        // Esc
  kLeavePopUp,   // F10
  kPrint,        // F2, with printing offered: the print prompt, then back
};

// Enters the viewer and runs it until it is left.
ViewerEnd EnterViewer(View& view);
ViewerEnd ViewerLoop(View& view);
void RedrawText(View& view);
// F3 (`askForText`) and Space: the search, then the view moved to the hit
// or drawn again as it was.
void SearchInView(View& view, bool askForText);
// The hit waiting in `hitColumn` highlighted on the text rows, then the
// key bar with the continue hint.
void ShowSearchHit(View& view);
// The text rows: rows 2 to the row above the key bar.
int16_t TextRows(const Screen& screen);
// lastTop for the document on the screen: the last screen ends with the
// document's last line on the last text row.
int32_t LastTop(const Document& document, const Screen& screen);
// Bounds topLine, reloads the window when it does not hold the 23 rows,
// and draws the indicator and text when the top line changed.
void ViewerSettle(View& view);
// Lays the viewer out on the screen's size as it is now: the frame, the
// bounds of paging and panning; the top line stays.
void ViewerLayout(View& view);
// What lies under a box over the viewer, for when the size changes: the
// viewer laid out afresh and drawn whole. DrawViewerAgain takes the View.
void DrawViewerAgain(void* view);
inline Repaint ViewerUnderBox(View& view) { return Repaint{DrawViewerAgain, &view}; }

}  // namespace tl

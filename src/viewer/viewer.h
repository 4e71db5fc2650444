// The viewer: the view position in the document, the text rows with
// horizontal panning, and the keys that move and colour the view.
#pragma once

#include <cstdint>

#include "app/screens.h"
#include "screen/screen.h"

namespace tl {

struct Program;

inline constexpr int16_t kHOffsetMax = 56;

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
  int32_t textRedraws = 0;  // times the text rows were drawn, for measurements
};

// Enters the viewer and runs it until it is left; returns the next screen.
NextScreen EnterViewer(Program& prog);
NextScreen ViewerLoop(Program& prog);
void RedrawText(Program& prog);
// The text rows: rows 2 to the row above the key bar.
int16_t TextRows(const Program& prog);
// lastTop for the document on the screen: the last screen ends with the
// document's last line on the last text row.
int32_t LastTop(const Program& prog);
// Bounds topLine, reloads the window when it does not hold the 23 rows,
// and draws the indicator and text when the top line changed.
void ViewerSettle(Program& prog);

}  // namespace tl

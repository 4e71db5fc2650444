// Where the viewer stands on the screen: the title bar and page
// indicator, the text window, the key bar, the help window, and the keys
// that change the text's colours.
#pragma once

#include <cstdint>

#include "screen/screen.h"

namespace tl {

struct View;

// The viewer's key bar for the document and the state of the view.
void ShowKeyBar(View& view);
void DrawViewerFrame(View& view);
void ShowPageIndicator(View& view, int16_t shownPage);
// The help window until a key is pressed; the caller redraws the text.
void ShowHelpWindow(View& view);
// The F and B keys: the next foreground or background colour.
TextAttr NextForeground(TextAttr attr);
TextAttr NextBackground(TextAttr attr);

}  // namespace tl

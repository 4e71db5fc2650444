// Where everything stands on the screen: the message line and key bar on
// row 25, the title bar and page indicator, the backdrop, the standard
// menu window, the help window and the feature-disabled box.
#pragma once

#include <cstdint>
#include <string>

namespace tl {

struct Program;

struct LayoutState {
  std::string messageText;
};

void ShowMessageLine(Program& prog);
void ShowKeyBar(Program& prog);
void OpenMenuWindow(Program& prog, int16_t bottom);
void FrameMenuWindow(Program& prog, int16_t bottom);
void DrawBackdrop(Program& prog);
void DrawViewerFrame(Program& prog);
void ShowPageIndicator(Program& prog, int16_t shownPage);
void ShowHelpWindow(Program& prog);
void ShowFeatureDisabled(Program& prog);
// The F and B keys: next foreground or background colour of the text.
void NextForeground(Program& prog);
void NextBackground(Program& prog);

}  // namespace tl

// Prompts over the screen: the message line and key bar on the last row,
// the prompt window, the press-a-key prompts, the standard menu window,
// the backdrop and the feature-disabled box. Nothing is saved under them:
// the caller redraws what they covered.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "screen/screen.h"
#include "ui/field.h"

namespace tl {

// The message row from column 2 in black on grey, the rest of the row
// blank; the text is cut to the row.
void ShowMessageLine(Screen& screen, std::string_view text);

// What the key bar offers besides help, the search, the page jump and Esc.
struct KeyBarChoices {
  bool print = false;           // F2-Print
  bool leavePopUp = false;      // F10-Exit TSR
  bool continueSearch = false;  // the whole bar: SPACE BAR-Continue Search
};
// The key bar on the message row; hides the cursor.
void ShowKeyBar(Screen& screen, const KeyBarChoices& choices);

// The prompt window over the text with the prompt in it; a field that
// follows goes on row kPromptRow.
inline constexpr int16_t kPromptRow = 10;
void PromptBox(Screen& screen, std::string_view prompt);
// The prompt window and a field at `column` of its row holding `initial`,
// edited. When the screen's size changes meanwhile, `under` draws the
// screen under the window again, and the window follows at its new place.
FieldResult PromptField(Screen& screen, std::string_view prompt, std::string initial, const Repaint& under = {},
                        int16_t column = 37);
// The message on the message row, the cursor moved to `column` of it and
// left shown or hidden, until a key is pressed;
// returns that key. When the screen's size changes meanwhile, `repaint`
// draws the screen again and the message follows to the new last row.
KeyCode MessageUntilKey(Screen& screen, std::string_view message, int16_t column, const Repaint& repaint = {});
// MessageUntilKey with the cursor shown.
KeyCode PressKeyPrompt(Screen& screen, std::string_view message, int16_t column, const Repaint& repaint = {});

// The standard menu window, rows 6 to `bottom`, columns 16 to 64: cleared
// and framed, or only framed.
void OpenMenuWindow(Screen& screen, int16_t bottom);
void FrameMenuWindow(Screen& screen, int16_t bottom);
// The pattern behind the menus: the short title, repeated, on every other
// row pair, in `attr`.
void DrawBackdrop(Screen& screen, std::string_view shortTitle, TextAttr attr);
// "This feature has been disabled." with the bell, until a key is pressed;
// returns that key. When the screen's size changes meanwhile, `under`
// draws the screen under the box again, and the box follows.
KeyCode ShowFeatureDisabled(Screen& screen, const Repaint& under = {});

}  // namespace tl

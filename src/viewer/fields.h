// The one-line field editor, the prompt window, the press-a-key prompts
// and the page jump.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "screen/screen.h"

namespace tl {

struct Program;

struct FieldState {
  std::string fieldText;
  int16_t fieldValue = 0;
  int16_t fieldFirstChar = -1;
  // The shared placement of the next field.
  int16_t fieldRow = 10;
  int16_t fieldColumn = 37;
  TextAttr fieldAttr = kBarAttr;
};

// Edits text in place at (row, column); returns 13 (Enter) or 27 (Esc).
KeyCode EditField(Program& prog, std::string& text, int16_t row, int16_t column, TextAttr attr);
void InputField(Program& prog);
void PromptBox(Program& prog, std::string_view prompt);
void PromptField(Program& prog, std::string_view prompt, int16_t width);
void PressKeyPrompt(Program& prog, std::string_view message, int16_t column);
// The viewer's F4 handler.
void JumpToPage(Program& prog);

}  // namespace tl

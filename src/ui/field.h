// The one-line field editor.
#pragma once

#include <cstdint>
#include <string>

#include "screen/screen.h"

namespace tl {

// How a field edit ended: the key (Enter or Esc), the text as it then
// stood, the text read as a number (low 16 bits) and the code of its first
// character (-1 for an empty field).
struct FieldResult {
  KeyCode key = key::kEnter;
  std::string text;
  int16_t value = 0;
  int16_t firstChar = -1;

  bool Cancelled() const { return key == key::kEsc; }
};

// Edits text in place at (row, column) in attr; returns the key that ended
// it, 13 (Enter) or 27 (Esc). The text keeps its length. A character typed
// before any editing key replaces the whole default.
KeyCode EditField(Screen& screen, std::string& text, int16_t row, int16_t column, TextAttr attr);

// Edits `text` as EditField does and returns the result.
FieldResult InputField(Screen& screen, std::string text, int16_t row, int16_t column, TextAttr attr);

}  // namespace tl

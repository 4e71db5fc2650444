/*
 * Edits fixed-length, one-line fields on the screen and builds the prompts around them. EditField
 * changes the caller's string in place; InputField runs it on prog.field, then leaves the closing
 * key in lastKey and the text's number and first byte in the field state. Row, column, attribute
 * and text must therefore be set before InputField is called. Esc does not undo the edits, so a
 * caller that treats it differently from Enter has to check lastKey.
 */
#include "viewer/fields.h"

#include <algorithm>

#include "app/program.h"
#include "screen/text.h"
#include "viewer/layout.h"

namespace tl {
namespace {

// Unlike WaitKey, this does not touch lastKey; InputField stores the closing key once the edit
// ends.
KeyCode NextKey(Program& prog) {
  KeyCode k;
  while ((k = ReadKey(prog)) == 0) prog.platform.WaitForInput();
  return k;
}

}  // namespace

KeyCode EditField(Program& prog, std::string& text, int16_t row, int16_t column, TextAttr attr) {
  const CursorState kept = GetCursorState(prog);
  bool insertMode = false;
  // A character typed before any editing key replaces the whole default.
  bool untouched = true;
  // Without this return, text.size() - 1 below would wrap to a huge index.
  if (text.empty()) return key::kEnter;

  int16_t cursorColumn = column;
  PrintAt(prog, text, row, column, attr);
  size_t position = 0;
  const size_t last = text.size() - 1;
  const bool mono = prog.platform.MonochromeSegment();
  int startLine = mono ? 11 : 6;
  const int endLine = mono ? 12 : 7;

  for (;;) {
    // Redraw: the cursor, the whole text, the cursor shape.
    MoveCursor(prog, row, cursorColumn);
    PrintAt(prog, text, row, column, attr);
    prog.platform.SetCursorShape(static_cast<uint16_t>(startLine << 8 | endLine));

    bool redraw = false;
    while (!redraw) {
      KeyCode k = NextKey(prog);
      if (k == key::kEnter || k == key::kEsc) {
        SetCursorState(prog, kept);
        return k;
      }
      if (k == key::kBackspace || k == key::kLeft || k == key::kRight || k == key::kHome || k == key::kEnd ||
          k == key::kIns || k == key::kDel) {
        // These keys show that the default is being edited, so the next typed character no longer
        // clears it.
        untouched = false;
      }
      auto del = [&] {
        // The length stays fixed: deleting at position 1 turns "abcd" into "acd" plus a blank.
        std::copy(text.begin() + static_cast<std::ptrdiff_t>(position) + 1, text.end(),
                  text.begin() + static_cast<std::ptrdiff_t>(position));
        text[last] = ' ';
      };
      auto right = [&] {
        // Stops at the last cell, so further typing in a full field keeps replacing its last
        // character.
        if (position < last) ++position;
      };
      if (k >= 32 && k <= 255) {
        if (untouched) std::fill(text.begin(), text.end(), ' ');
        untouched = false;
        if (insertMode) {
          // Shifts the tail right by one and drops the last character: typing X at position 1 of
          // "abc" plus a blank gives "aXbc". Copying backward keeps the overlapping ranges intact.
          std::copy_backward(text.begin() + static_cast<std::ptrdiff_t>(position),
                             text.begin() + static_cast<std::ptrdiff_t>(last),
                             text.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        }
        text[position] = static_cast<char>(static_cast<uint8_t>(k));
        right();
        redraw = true;
      } else if (k == key::kBackspace) {
        if (position > 0) {
          --position;
          del();
          redraw = true;
        }
      } else if (k == key::kLeft) {
        if (position > 0) {
          --position;
          redraw = true;
        }
      } else if (k == key::kRight) {
        right();
        redraw = true;
      } else if (k == key::kHome) {
        position = 0;
        redraw = true;
      } else if (k == key::kEnd) {
        position = last;
        while (text[position] == ' ' && position != 0) --position;
        // Steps to the blank just after the text: "ab" plus two blanks gives position 2. A full
        // field stays on its last cell and a blank one at 0.
        if (position != last && !(position == 0 && text[0] == ' ')) ++position;
        redraw = true;
      } else if (k == key::kIns) {
        insertMode = !insertMode;
        // Insert mode shows a taller cursor: its start line goes from 6 to 0, or from 11 to 5 on
        // monochrome, and back again.
        startLine += insertMode ? -6 : 6;
        redraw = true;
      } else if (k == key::kDel) {
        del();
        redraw = true;
      }
      // Other control characters and extended keys are ignored.
    }
    cursorColumn = static_cast<int16_t>(column + static_cast<int16_t>(position));
  }
}

void InputField(Program& prog) {
  FieldState& f = prog.field;
  KeyCode k = EditField(prog, f.fieldText, f.fieldRow, f.fieldColumn, f.fieldAttr);
  prog.screen.lastKey = k;
  f.fieldValue = static_cast<int16_t>(ReadNumber(f.fieldText));
  f.fieldFirstChar = f.fieldText.empty() ? -1 : static_cast<uint8_t>(f.fieldText[0]);
}

void PromptBox(Program& prog, std::string_view prompt) {
  DrawWindow(prog, 9, 15, 11, 65, 1, kBarAttr);
  PrintAt(prog, prompt, 10, 17, kBarAttr);
  prog.field.fieldRow = 10;
  // The column and the text are left to the caller, which must set them before InputField.
  prog.field.fieldAttr = kBarAttr;
}

void PromptField(Program& prog, std::string_view prompt, int16_t width) {
  PromptBox(prog, prompt);
  FieldState& f = prog.field;
  f.fieldText.assign(static_cast<size_t>(std::max<int16_t>(width, 0)), ' ');
  // Only a field of width 25 starts with the last search text; the copy is capped at 25 so that it
  // stays inside fieldText.
  if (width == 25) {
    const std::string& s = prog.search.searchText;
    std::copy_n(s.begin(), std::min<size_t>(s.size(), 25), f.fieldText.begin());
  }
  f.fieldColumn = 37;
  InputField(prog);
}

void PressKeyPrompt(Program& prog, std::string_view message, int16_t column) {
  prog.layout.messageText = std::string(message);
  ShowMessageLine(prog);
  MoveCursor(prog, BottomRow(prog), column);
  ShowCursor(prog);
  WaitKey(prog);
}

void JumpToPage(Program& prog) {
  PromptField(prog, " Enter Page Number:", 4);
  prog.viewer.lastDrawnTop = kNoLine;
  if (prog.field.fieldValue != 0) {
    prog.viewer.topLine = (static_cast<int32_t>(prog.field.fieldValue) - 1) * PageStride(prog) + 1;
  }
  ShowKeyBar(prog);
}

}  // namespace tl

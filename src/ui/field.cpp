#include "ui/field.h"

#include <algorithm>

#include "screen/text.h"

namespace tl {

KeyCode EditField(Screen& screen, std::string& text, int16_t row, int16_t column, TextAttr attr) {
  const CursorState kept = screen.GetCursorState();
  bool insertMode = false;
  // A character typed before any editing key replaces the whole default.
  bool untouched = true;
  if (text.empty()) return key::kEnter;

  int16_t cursorColumn = column;
  screen.PrintAt(text, row, column, attr);
  size_t position = 0;
  const size_t last = text.size() - 1;
  const bool mono = screen.MonochromeSegment();
  int startLine = mono ? 11 : 6;
  const int endLine = mono ? 12 : 7;

  for (;;) {
    // Redraw: the cursor, the whole text, the cursor shape.
    screen.MoveCursor(row, cursorColumn);
    screen.PrintAt(text, row, column, attr);
    screen.SetCursorShape(static_cast<uint16_t>(startLine << 8 | endLine));

    bool redraw = false;
    while (!redraw) {
      KeyCode k = screen.WaitKey();
      if (k == key::kEnter || k == key::kEsc) {
        screen.SetCursorState(kept);
        return k;
      }
      if (k == key::kBackspace || k == key::kLeft || k == key::kRight || k == key::kHome || k == key::kEnd ||
          k == key::kIns || k == key::kDel) {
        untouched = false;
      }
      auto del = [&] {
        std::copy(text.begin() + static_cast<std::ptrdiff_t>(position) + 1, text.end(),
                  text.begin() + static_cast<std::ptrdiff_t>(position));
        text[last] = ' ';
      };
      auto right = [&] {
        if (position < last) ++position;
      };
      if (k >= 32 && k <= 255) {
        if (untouched) std::fill(text.begin(), text.end(), ' ');
        untouched = false;
        if (insertMode) {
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
        if (position != last && !(position == 0 && text[0] == ' ')) ++position;
        redraw = true;
      } else if (k == key::kIns) {
        insertMode = !insertMode;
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

FieldResult InputField(Screen& screen, std::string text, int16_t row, int16_t column, TextAttr attr) {
  FieldResult result;
  result.key = EditField(screen, text, row, column, attr);
  result.value = static_cast<int16_t>(ReadNumber(text));
  result.firstChar = text.empty() ? -1 : static_cast<uint8_t>(text[0]);
  result.text = std::move(text);
  return result;
}

}  // namespace tl

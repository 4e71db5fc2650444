/*
 * Edits a fixed-width text on the screen key by key and packs the outcome into a result.
 * EditField's inner loop takes keys until one asks for a redraw, and its outer loop then draws
 * text and cursor again. InputField holds the text and the edit state outside that call, so after
 * a size change it can repaint and call again with nothing typed lost.
 */
#include "ui/field.h"

#include <algorithm>

#include "screen/text.h"

namespace tl {

KeyCode EditField(Screen& screen, std::string& text, FieldEdit& edit, int16_t row, int16_t column, TextAttr attr) {
  // Without this, `last` below would wrap around to a huge index.
  if (text.empty()) return key::kEnter;
  const CursorState kept = screen.GetCursorState();
  // Converted on every call, so a call made after a size change draws at the field's new place.
  row = screen.BoxRow(row);
  column = screen.BoxColumn(column);
  size_t& position = edit.position;
  const size_t last = text.size() - 1;
  const bool mono = screen.MonochromeSegment();
  const int endLine = mono ? 12 : 7;

  for (;;) {
    // Redraw: the cursor, the whole text, the cursor shape; insert mode's
    // cursor starts six scan lines higher.
    const int startLine = (mono ? 11 : 6) - (edit.insertMode ? 6 : 0);
    screen.MoveCursor(row, static_cast<int16_t>(column + static_cast<int16_t>(position)));
    screen.PrintAt(text, row, column, attr);
    // Start line in the high byte: 6 and 7 give 0x0607, and insert mode gives 0x0007.
    screen.SetCursorShape(static_cast<uint16_t>(startLine << 8 | endLine));

    bool redraw = false;
    while (!redraw) {
      KeyCode k = screen.WaitKeyOrResize();
      if (k == key::kEnter || k == key::kEsc || k == key::kResized) {
        screen.SetCursorState(kept);
        return k;
      }
      if (k == key::kBackspace || k == key::kLeft || k == key::kRight || k == key::kHome || k == key::kEnd ||
          k == key::kIns || k == key::kDel) {
        edit.untouched = false;
      }
      // Closes the gap at the cursor and blanks the freed last cell, which keeps the length; on
      // the last cell it only blanks.
      auto del = [&] {
        std::copy(text.begin() + static_cast<std::ptrdiff_t>(position) + 1, text.end(),
                  text.begin() + static_cast<std::ptrdiff_t>(position));
        text[last] = ' ';
      };
      auto right = [&] {
        if (position < last) ++position;
      };
      if (k >= 32 && k <= 255) {
        if (edit.untouched) std::fill(text.begin(), text.end(), ' ');
        edit.untouched = false;
        if (edit.insertMode) {
          // Makes room by moving the tail one cell right; the character in the last cell is lost.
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
        // Goes just past the last non-blank: "AB   " gives 2, a full field its last cell, a blank
        // one 0.
        position = last;
        while (text[position] == ' ' && position != 0) --position;
        if (position != last && !(position == 0 && text[0] == ' ')) ++position;
        redraw = true;
      } else if (k == key::kIns) {
        edit.insertMode = !edit.insertMode;
        redraw = true;
      } else if (k == key::kDel) {
        del();
        redraw = true;
      }
      // Other control characters and extended keys are ignored.
    }
  }
}

FieldResult InputField(Screen& screen, std::string text, int16_t row, int16_t column, TextAttr attr,
                       const Repaint& repaint) {
  FieldResult result;
  result.text = std::move(text);
  FieldEdit edit;
  while ((result.key = EditField(screen, result.text, edit, row, column, attr)) == key::kResized) repaint();
  // The cast keeps the low 16 bits, so "65537" gives 1.
  result.value = static_cast<int16_t>(ReadNumber(result.text));
  result.firstChar = result.text.empty() ? -1 : static_cast<uint8_t>(result.text[0]);
  return result;
}

}  // namespace tl

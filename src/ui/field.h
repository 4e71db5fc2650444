// The one-line field editor.
#pragma once

#include <cstddef>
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

// Draws the whole screen again once its size has changed, all but the
// field being edited: what lies under the box, then the box. A plain
// function and its context; an empty one draws nothing.
struct Repaint {
  void (*draw)(void* context) = nullptr;
  void* context = nullptr;
  void operator()() const {
    if (draw != nullptr) draw(context);
  }
};
// A repaint that calls `f`, which must outlive it.
template <typename F>
Repaint RepaintWith(F& f) {
  return Repaint{[](void* context) { (*static_cast<F*>(context))(); }, &f};
}

// Where an edit of a text stands: the edit position, insert mode, and
// whether the default is still untouched (a character typed before any
// editing key replaces the whole default). It outlives a change of the
// screen's size, so that the edit goes on where it was.
struct FieldEdit {
  size_t position = 0;
  bool insertMode = false;
  bool untouched = true;
};

// Edits text in place at (row, column) of the 80x25 layout, which on a
// larger screen moves with the boxes, in attr, going on from `edit`. The
// text keeps its length. Returns the key that ended it, 13 (Enter) or 27
// (Esc), or key::kResized when the screen's size changed meanwhile: the
// text and `edit` stand as they were, for the caller to draw the screen
// again and go on with them.
KeyCode EditField(Screen& screen, std::string& text, FieldEdit& edit, int16_t row, int16_t column, TextAttr attr);

// Edits `text` until Enter or Esc and returns the result; a change of the
// screen's size calls `repaint`, and the edit goes on at the field's new
// place.
FieldResult InputField(Screen& screen, std::string text, int16_t row, int16_t column, TextAttr attr,
                       const Repaint& repaint = {});

}  // namespace tl

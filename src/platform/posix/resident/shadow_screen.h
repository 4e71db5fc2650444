// The shadow screen: a terminal model fed with everything the shell's side
// of the pty writes, so that the resident copy knows at any moment what the
// real terminal shows. A pop-up takes its cells as the interrupted
// program's screen, and the pop-down repaints the terminal from it. Queries
// in the output are not answered here: the real terminal answers them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/posix/resident/vt_model.h"
#include "platform/posix/resident/vt_parser.h"

namespace tl {

class ShadowScreen {
 public:
  // `widths`, where given, tells the columns of clusters terminals count
  // differently, and must outlive the screen.
  ShadowScreen(int rows, int columns, VtWidthSource* widths = nullptr);
  ShadowScreen(const ShadowScreen&) = delete;
  ShadowScreen& operator=(const ShadowScreen&) = delete;

  void Write(std::string_view bytes);
  void Resize(int rows, int columns);
  int Rows() const { return model_.Rows(); }
  int Columns() const { return model_.Columns(); }

  struct Cursor {
    int row = 0;  // 0-based
    int column = 0;
    bool visible = true;
  };
  Cursor GetCursor() const;

  // The top left `rows` x `columns` of the screen as PC text cells: code
  // page 437 characters and PC colour attributes. Cells beyond the shadow
  // screen are blank; hidden text shows as blanks.
  void FillCells(std::span<uint16_t> cells, int rows, int columns) const;

  // Bytes that put the terminal's screen in use back as the shadow screen
  // stands: every cell with its characters and attributes, lines joined by
  // a wrap joined again, the tab stops, the scroll region, the saved
  // cursor, the pen, the character sets, the modes, the cursor's place,
  // its pending wrap, its shape and its visibility.
  std::string Repaint() const;

  // One cell as the model holds it, comparable for tests. The right half
  // of a wide character has kWideTail as its character.
  static constexpr uint32_t kWideTail = 0xFFFFFFFFu;
  struct Cell {
    std::array<uint32_t, VtCell::kMaxChars> chars{};
    int width = 1;
    uint32_t attrs = 0;       // the vtattr bits
    uint32_t foreground = 0;  // colour kind in the top byte, then index or RGB
    uint32_t background = 0;
    uint32_t underline = 0;
    bool operator==(const Cell&) const = default;
  };
  Cell CellAt(int row, int column) const;

  // What the output has begun of a sequence or a character and not yet
  // ended. A terminal given something else in between is given this after
  // the repaint, so that the rest of the output ends it there too.
  const std::string& HeldBack() const { return parser_.Held(); }

  const VtModel& Model() const { return model_; }

 private:
  VtParser parser_;
  VtModel model_;
};

// The PC attribute byte of a colour pair as a terminal shows it.
uint8_t PcColourOfIndex(int ansiIndex);

}  // namespace tl

// The shadow screen: a terminal model fed with everything the shell's side
// of the pty writes, so that the resident copy knows at any moment what the
// real terminal shows. libvterm's state layer reads the bytes; the cells are
// kept here, in rows that scroll by turning a ring rather than by moving
// every cell. A pop-up takes its cells as the
// interrupted program's screen, and the pop-down repaints the terminal from
// it. libvterm's own answers to queries are discarded: the real terminal
// answers them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermState;

namespace tl {

class ShadowScreen {
 public:
  ShadowScreen(int rows, int columns);
  ~ShadowScreen();
  ShadowScreen(const ShadowScreen&) = delete;
  ShadowScreen& operator=(const ShadowScreen&) = delete;

  void Write(std::string_view bytes);
  void Resize(int rows, int columns);
  int Rows() const { return rows_; }
  int Columns() const { return columns_; }

  struct Cursor {
    int row = 0;  // 0-based
    int column = 0;
    bool visible = true;
  };
  Cursor GetCursor() const;

  // The top left `rows` x `columns` of the screen as PC text cells: code
  // page 437 characters and PC colour attributes. Cells beyond the shadow
  // screen are blank.
  void FillCells(std::span<uint16_t> cells, int rows, int columns) const;

  // Bytes that paint the whole terminal as the shadow screen stands: every
  // cell with its characters and colours, then the pen, the cursor place
  // and its visibility. Uses cursor positioning, SGR and DECTCEM only.
  std::string Repaint() const;

  // One cell as the model holds it, comparable for tests.
  struct Cell {
    std::array<uint32_t, 6> chars{};
    int width = 1;
    uint32_t attrs = 0;     // bold, underline, italic, blink, reverse, strike, font
    uint32_t foreground = 0;  // colour type in the top byte, then index or RGB
    uint32_t background = 0;
    bool operator==(const Cell&) const = default;
  };
  Cell CellAt(int row, int column) const;
  // The same cell with its characters and width as they were stored, not
  // as they paint.
  Cell StoredCellAt(int row, int column) const;

 private:
  struct Grid;
  static int OnTermProp(int prop, void* value, void* user);
  // How far a character moves the cursor.
  int Advance(uint32_t c) const;
  // The characters that paint a cell, and how many columns they take.
  std::array<uint32_t, 6> PaintedForm(int row, int column, int* width) const;

  // Passes bytes on to libvterm; Write holds back an unfinished CSI
  // sequence, and a repeat (CSI b) is done here by Repeat.
  void Feed(const char* bytes, size_t count);
  void Repeat(std::string_view sequence);

  VTerm* vt_ = nullptr;
  std::unique_ptr<Grid> grid_;
  // An escape sequence not yet passed on: ESC, or ESC [ and its parameters.
  std::string pendingCsi_;
  bool overlongCsi_ = false;
  VTermState* state_ = nullptr;
  int rows_ = 0;
  int columns_ = 0;
  bool cursorVisible_ = true;
  mutable VTerm* probe_ = nullptr;
};

// The PC attribute byte of a colour pair as a terminal shows it.
uint8_t PcColourOfIndex(int ansiIndex);

}  // namespace tl

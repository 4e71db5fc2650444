// Whatever the shell's side writes, cut into writes anywhere and with a
// resize anywhere, the shadow screen ends the same as when the bytes came
// in one write, with the cursor and the region on the screen and every
// row made of whole clusters, whatever widths the terminal gives them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/posix/resident/shadow_screen.h"
#include "../unit/repaint_check.h"

namespace {

void Require(bool ok) {
  if (!ok) abort();
}

void RequireOnScreen(const tl::ShadowScreen& s) {
  const tl::VtModel& m = s.Model();
  Require(m.CursorRow() >= 0 && m.CursorRow() < m.Rows() && m.CursorColumn() >= 0 && m.CursorColumn() < m.Columns());
  Require(m.Top() >= 0 && m.Top() < m.Bottom() + (m.Rows() == 1 ? 1 : 0) && m.Bottom() < m.Rows());
  // Every row is whole clusters: each one's later columns follow it.
  for (int r = 0; r < m.Rows(); ++r) {
    for (int c = 0; c < m.Columns();) {
      const int width = m.At(r, c).width;
      Require(width > 0 && c + width <= m.Columns());
      for (int k = 1; k < width; ++k) Require(m.At(r, c + k).width == 0);
      c += width;
    }
  }
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const int rows = 1 + data[0] % 8, columns = 1 + data[1] % 16;
  const int newRows = 1 + data[2] % 8, newColumns = 1 + data[3] % 16;
  const uint8_t cutSeed = data[4];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 5), size - 5);
  const size_t resizeAt = bytes.size() * cutSeed / 255;

  tltest::HashWidths widths;
  tl::ShadowScreen whole(rows, columns, &widths);
  whole.Write(bytes.substr(0, resizeAt));
  RequireOnScreen(whole);
  whole.Resize(newRows, newColumns);
  whole.Write(bytes.substr(resizeAt));
  RequireOnScreen(whole);

  tl::ShadowScreen pieces(rows, columns, &widths);
  size_t at = 0;
  uint32_t state = cutSeed * 2654435761u + 1;
  bool resized = false;
  while (at < bytes.size() || !resized) {
    if (!resized && at == resizeAt) {
      pieces.Resize(newRows, newColumns);
      resized = true;
      continue;
    }
    state = state * 1103515245u + 12345u;
    size_t n = 1 + (state >> 16) % 9;
    if (!resized) n = std::min(n, resizeAt - at);
    n = std::min(n, bytes.size() - at);
    pieces.Write(bytes.substr(at, n));
    at += n;
  }
  Require(tltest::Difference(whole.Model(), pieces.Model()).empty());
  Require(whole.Model().Modes().alternateScreen == pieces.Model().Modes().alternateScreen);

  // Every cell is written: fills over two different backgrounds agree. (No
  // one value can stand for "not written", since any value is a cell: 0xFFFF
  // is a bright white 0xFF on bright white.)
  std::vector<uint16_t> cells(static_cast<size_t>(9 * 17), 0xFFFF);
  std::vector<uint16_t> again(cells.size(), 0x0000);
  whole.FillCells(cells, 9, 17);
  whole.FillCells(again, 9, 17);
  Require(cells == again);
  return 0;
}

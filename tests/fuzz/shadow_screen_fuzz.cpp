// Whatever the shell's side writes, the shadow screen's repaint, played back
// into a terminal model that showed something else, gives the same cells and
// cursor, and uses only cursor positioning, SGR and DECTCEM.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/resident/shadow_screen.h"
#include "../unit/repaint_check.h"

namespace {

void Require(bool ok) {
  if (!ok) abort();
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  tl::ShadowScreen shadow(1 + data[0] % 8, 1 + data[1] % 16);
  const int rows = shadow.Rows();
  const int columns = shadow.Columns();
  shadow.Write(std::string(reinterpret_cast<const char*>(data + 2), size - 2));

  std::vector<uint16_t> cells(static_cast<size_t>(9 * 17), 0xFFFF);
  shadow.FillCells(cells, 9, 17);
  for (uint16_t cell : cells) Require(cell != 0xFFFF);

  const std::string repaint = shadow.Repaint();
  Require(tltest::OnlyCupSgrDectcem(repaint));
  tl::ShadowScreen terminal(rows, columns);
  terminal.Write("\x1b[41;1;4mXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX");
  terminal.Write(repaint);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) Require(terminal.CellAt(r, c) == shadow.CellAt(r, c));
  }
  const tl::ShadowScreen::Cursor a = shadow.GetCursor();
  const tl::ShadowScreen::Cursor b = terminal.GetCursor();
  Require(a.row == b.row && a.column == b.column && a.visible == b.visible);
  Require(a.row >= 0 && a.row < rows && a.column >= 0 && a.column < columns);
  return 0;
}

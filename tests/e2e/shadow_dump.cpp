// Feeds a file to the shadow screen and writes what the model holds, for
// comparing it with another terminal: the cursor, then each row's cells
// (characters, colours, attributes), one row a line.
//
//   shadow_dump ROWS COLUMNS FILE
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/posix/resident/shadow_screen.h"
#include "screen/cp437.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  tl::ShadowScreen shadow(std::atoi(argv[1]), std::atoi(argv[2]));
  FILE* f = std::fopen(argv[3], "rb");
  if (f == nullptr) return 1;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) shadow.Write(std::string(buffer, n));
  std::fclose(f);
  const tl::VtModel& m = shadow.Model();
  // A cursor waiting to wrap is one past the last column, as tmux tells it.
  std::printf("cursor %d %d\n", m.CursorRow(), m.CursorColumn() + (m.PendingWrap() ? 1 : 0));
  for (int r = 0; r < m.Rows(); ++r) {
    std::string line;
    for (int c = 0; c < m.Columns(); ++c) {
      const tl::VtCell& cell = m.At(r, c);
      if (cell.width == 0) continue;
      if (!line.empty()) line += '\x1f';
      for (char32_t ch : cell.chars) {
        if (ch == 0) break;
        tl::AppendUtf8(line, ch);
      }
      char rest[64];
      std::snprintf(rest, sizeof rest, "\x1e%x\x1e%x\x1e%x", cell.pen.fg, cell.pen.bg, cell.pen.attrs);
      line += rest;
    }
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

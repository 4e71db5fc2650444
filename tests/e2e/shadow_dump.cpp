// Feeds a file to the shadow screen and writes what the model holds, for
// comparing it with another terminal: the cursor, then each row's cells
// (characters, colours, attributes), one row a line.
//
//   shadow_dump ROWS COLUMNS FILE [--resize ROWSxCOLUMNS]... [--widths FILE] [--asked FILE]
//
// The resizes come after the whole file. --widths gives the columns of
// clusters, one a line: the code points in hexadecimal, "=", the width.
// --asked writes the clusters the model asked about, one a line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/resident/shadow_screen.h"
#include "screen/cp437.h"

namespace {

class TableWidths final : public tl::VtWidthSource {
 public:
  int ClusterWidth(std::u32string_view cluster) override {
    asked.emplace_back(cluster);
    for (const auto& [known, width] : table) {
      if (known == cluster) return width;
    }
    return 0;
  }
  std::vector<std::pair<std::u32string, int>> table;
  std::vector<std::u32string> asked;
};

bool ReadTable(const char* path, TableWidths& widths) {
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return false;
  char line[1024];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    std::u32string cluster;
    char* p = line;
    for (;;) {
      char* end = nullptr;
      const unsigned long c = std::strtoul(p, &end, 16);
      if (end == p) break;
      cluster += static_cast<char32_t>(c);
      p = end;
    }
    const char* equals = std::strchr(p, '=');
    if (equals != nullptr && !cluster.empty()) widths.table.emplace_back(cluster, std::atoi(equals + 1));
  }
  std::fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  TableWidths widths;
  std::vector<std::pair<int, int>> resizes;
  const char* askedPath = nullptr;
  for (int i = 4; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--resize") == 0) {
      int rows = 0, columns = 0;
      if (std::sscanf(argv[i + 1], "%dx%d", &rows, &columns) != 2) return 2;
      resizes.emplace_back(rows, columns);
    } else if (std::strcmp(argv[i], "--widths") == 0) {
      if (!ReadTable(argv[i + 1], widths)) return 1;
    } else if (std::strcmp(argv[i], "--asked") == 0) {
      askedPath = argv[i + 1];
    } else {
      return 2;
    }
  }
  tl::ShadowScreen shadow(std::atoi(argv[1]), std::atoi(argv[2]), &widths);
  FILE* f = std::fopen(argv[3], "rb");
  if (f == nullptr) return 1;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) shadow.Write(std::string(buffer, n));
  std::fclose(f);
  for (const auto& [rows, columns] : resizes) shadow.Resize(rows, columns);
  if (askedPath != nullptr) {
    FILE* out = std::fopen(askedPath, "w");
    if (out == nullptr) return 1;
    for (const std::u32string& cluster : widths.asked) {
      for (char32_t c : cluster) std::fprintf(out, "%x ", static_cast<unsigned>(c));
      std::fprintf(out, "\n");
    }
    std::fclose(out);
  }
  const tl::VtModel& m = shadow.Model();
  // A cursor waiting to wrap is one past the last column, as tmux tells it.
  std::printf("cursor %d %d\n", m.CursorRow(), m.CursorColumn() + (m.PendingWrap() ? 1 : 0));
  for (int r = 0; r < m.Rows(); ++r) {
    std::string line;
    for (int c = 0; c < m.Columns(); ++c) {
      const tl::VtCell& cell = m.At(r, c);
      if (cell.width == 0) continue;
      if (!line.empty()) line += '\x1f';
      for (char32_t ch : tl::VtModel::Chars(cell)) tl::AppendUtf8(line, ch);
      char rest[64];
      std::snprintf(rest, sizeof rest, "\x1e%x\x1e%x\x1e%x", cell.pen.fg, cell.pen.bg, cell.pen.attrs);
      line += rest;
    }
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

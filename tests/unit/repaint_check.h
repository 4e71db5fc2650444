// Whether two terminal models show the same: the cells of the screen in
// use, the lines joined by a wrap, the cursor and its pending wrap, the
// region, the pen, the character sets, the saved cursor, the tab stops and
// the modes (all but which screen is in use, which a repaint leaves to the
// terminal).
#pragma once

#include <string>

#include "platform/posix/resident/vt_model.h"

namespace tltest {

// Widths of clusters in doubt as some terminal might give them: any
// number, the same for the same cluster.
class HashWidths final : public tl::VtWidthSource {
 public:
  int ClusterWidth(std::u32string_view cluster) override {
    uint32_t h = 2166136261u;
    for (char32_t c : cluster) h = (h ^ static_cast<uint32_t>(c)) * 16777619u;
    return static_cast<int>(h % 8);  // 0: not known
  }
};

inline std::string Difference(const tl::VtModel& a, const tl::VtModel& b) {
  if (a.Rows() != b.Rows() || a.Columns() != b.Columns()) return "size";
  for (int r = 0; r < a.Rows(); ++r) {
    for (int c = 0; c < a.Columns(); ++c) {
      if (!(a.At(r, c) == b.At(r, c))) return "cell " + std::to_string(r) + "," + std::to_string(c);
    }
    // The last row's wrap has no row to go on in.
    if (r + 1 < a.Rows() && a.Wrapped(r) != b.Wrapped(r)) return "wrap of row " + std::to_string(r);
  }
  for (int c = 0; c < a.Columns(); ++c) {
    if (a.TabStop(c) != b.TabStop(c)) return "tab stop " + std::to_string(c);
  }
  if (a.CursorRow() != b.CursorRow() || a.CursorColumn() != b.CursorColumn()) return "cursor";
  if (a.PendingWrap() != b.PendingWrap()) return "pending wrap";
  if (a.Top() != b.Top() || a.Bottom() != b.Bottom()) return "region";
  if (!(a.Pen() == b.Pen())) return "pen";
  if (!(a.Charsets() == b.Charsets())) return "character sets";
  if (a.Saved().set && !(a.Saved() == b.Saved())) return "saved cursor";
  tl::VtModes ma = a.Modes(), mb = b.Modes();
  ma.alternateScreen = mb.alternateScreen = false;
  if (!(ma == mb)) return "modes";
  return "";
}

}  // namespace tltest

#include "document/window.h"

#include <algorithm>

#include "app/program.h"
#include "document/codec.h"

namespace tl {
namespace {

const std::string& EmptyLine() {
  static const std::string empty;
  return empty;
}

std::string& MutableLine(Program& prog, int32_t index) {
  return prog.window.lineWindow[static_cast<size_t>(index)];
}

bool HasIndex(const Program& prog, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < prog.window.lineWindow.size();
}

void ClearSlot(Program& prog, int32_t base) {
  int32_t lpp = prog.document.trailer.linesPerPage;
  for (int32_t i = 1; i <= lpp; ++i) {
    if (HasIndex(prog, base + i)) MutableLine(prog, base + i).clear();
  }
}

}  // namespace

void AllocateLineWindow(Program& prog) {
  WindowState& w = prog.window;
  int32_t lpp = prog.document.trailer.linesPerPage;
  int32_t stride = PageStride(prog);
  // Any top line's page and the pages after it must cover the 23 rows.
  int32_t pages = 1 + (22 + stride - 1) / stride;
  w.windowPages = static_cast<int16_t>(std::max<int32_t>(2, pages));
  size_t size = static_cast<size_t>(std::max<int32_t>(w.windowPages * stride + 1, 2 * lpp + 3));
  w.lineWindow.assign(size, std::string());
}

int32_t WindowSpan(const Program& prog) { return prog.window.windowPages * PageStride(prog); }

const std::string& WindowLine(const Program& prog, int32_t index) {
  if (!HasIndex(prog, index)) return EmptyLine();
  return prog.window.lineWindow[static_cast<size_t>(index)];
}

void LoadPage(Program& prog, int16_t page, int32_t base) {
  int32_t lpp = prog.document.trailer.linesPerPage;
  if (base < 0 || !HasIndex(prog, base + lpp)) return;
  std::string bytes = ReadPageBytes(prog, page);
  SplitPage(bytes, PageRecordOf(prog, page).lineCount, lpp, &MutableLine(prog, base + 1));
  ++prog.window.pagesRead;
}

void CopyHalf(Program& prog, int32_t destination, int32_t source) {
  int32_t lpp = prog.document.trailer.linesPerPage;
  for (int32_t i = 0; i < lpp; ++i) {
    if (HasIndex(prog, destination + i) && HasIndex(prog, source + i)) {
      MutableLine(prog, destination + i) = WindowLine(prog, source + i);
    }
  }
}

void InvalidateWindow(Program& prog) {
  WindowState& w = prog.window;
  w.windowFirstLine = kNoLine;
  w.firstHalfPage = 0;
  w.secondHalfPage = 0;
}

void LoadPageWindow(Program& prog) {
  WindowState& w = prog.window;
  const int16_t pageCount = prog.document.trailer.pageCount;
  const int32_t stride = PageStride(prog);
  const int32_t slots = w.windowPages;
  const int16_t p = w.windowPage;
  // Which slots (pages p, p+1, ...) have to be read.
  bool need[64];
  int32_t n = std::min<int32_t>(slots, 64);
  for (int32_t k = 0; k < n; ++k) need[k] = true;

  if (w.firstHalfPage != 0 && p == w.firstHalfPage) {
    for (int32_t k = 0; k < n; ++k) need[k] = false;
  } else if (w.firstHalfPage != 0 && p == w.secondHalfPage) {
    // Moved forward by one page: every slot but the last moves down one.
    for (int32_t k = 0; k + 1 < n; ++k) {
      for (int32_t i = 1; i <= prog.document.trailer.linesPerPage; ++i) {
        std::swap(MutableLine(prog, k * stride + i), MutableLine(prog, (k + 1) * stride + i));
      }
      need[k] = false;
    }
  } else if (w.firstHalfPage != 0 && p + 1 == w.firstHalfPage) {
    // Moved back by one page: every slot but the first moves up one.
    for (int32_t k = n - 1; k > 0; --k) {
      for (int32_t i = 1; i <= prog.document.trailer.linesPerPage; ++i) {
        std::swap(MutableLine(prog, k * stride + i), MutableLine(prog, (k - 1) * stride + i));
      }
      need[k] = false;
    }
  }
  for (int32_t k = 0; k < n; ++k) {
    if (!need[k]) continue;
    int32_t page = p + k;
    if (page <= pageCount) {
      LoadPage(prog, static_cast<int16_t>(page), k * stride);
    } else if (k >= 2 || pageCount > 1) {
      // Past the last page the slot shows nothing.
      ClearSlot(prog, k * stride);
    }
  }
  w.windowFirstLine = (static_cast<int32_t>(p) - 1) * stride + 1;
  w.firstHalfPage = p;
  w.secondHalfPage = static_cast<int16_t>(p + 1);
  if (prog.document.trailer.pageSeparator == 1) {
    // A separator line before the first page and after every page that
    // exists; past the last page there is nothing to show.
    for (int32_t k = 0; k <= slots; ++k) {
      if (!HasIndex(prog, k * stride)) continue;
      std::string& line = MutableLine(prog, k * stride);
      if (k == 0 || p + k - 1 <= pageCount) {
        line.assign(kSeparatorLength, '=');
      } else {
        line.clear();
      }
    }
  }
}

bool WindowHoldsLine(const Program& prog, int32_t line) {
  const WindowState& w = prog.window;
  return WindowHoldsLines(w) && line >= w.windowFirstLine && line < w.windowFirstLine + WindowSpan(prog);
}

int16_t WindowPageFor(const Program& prog, int32_t line) {
  int32_t page = (line - 1) / PageStride(prog) + 1;
  int32_t highest = prog.document.trailer.pageCount - prog.window.windowPages + 1;
  if (page > highest) page = highest;
  if (page <= 0) page = 1;
  return static_cast<int16_t>(page);
}

void LoadWindowFor(Program& prog, int32_t line) {
  prog.window.windowPage = WindowPageFor(prog, line);
  LoadPageWindow(prog);
}

int32_t FirstLineOfPage(const Program& prog, int32_t page) { return (page - 1) * PageStride(prog) + 1; }

int32_t PageOfLine(const Program& prog, int32_t line) { return (line - 1) / PageStride(prog) + 1; }

}  // namespace tl

#include "platform/posix/resident/vt_model.h"

#include <langinfo.h>
#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace tl {
namespace {

// DEC special graphics, 0x5F-0x7E, as Unicode.
constexpr char16_t kLineDrawing[32] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
    0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
    0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7};

char32_t Mapped(char set, char32_t c) {
  if (set == '0' && c >= 0x5F && c <= 0x7E) return kLineDrawing[c - 0x5F];
  if (set == 'A' && c == '#') return 0x00A3;
  return c;
}

locale_t WidthLocale() {
  static const locale_t locale = [] {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0)) {
      return static_cast<locale_t>(nullptr);
    }
    return newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  }();
  return locale;
}

constexpr char32_t kJoiner = 0x200D;
constexpr char32_t kEmojiStyle = 0xFE0F;
bool IsRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool IsSkinTone(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }

// A cell's cluster is blank: a space in the plain pen.
bool IsPlainBlank(const VtCell& cell) { return cell == VtCell{}; }

// A cell left as a blank in a line's history: a space with no attributes
// and the plain foreground (erased, in whatever background).
bool IsErased(const VtCell& cell) {
  return cell.chars[0] == U' ' && cell.chars[1] == 0 && cell.width == 1 && cell.pen.attrs == 0 &&
         cell.pen.fg == kColourDefault && cell.pen.underline == kColourDefault;
}

}  // namespace

bool VtClusterInDoubt(std::u32string_view cluster) {
  for (char32_t c : cluster) {
    if (c == kJoiner || c == kEmojiStyle || IsRegionalIndicator(c) || IsSkinTone(c)) return true;
  }
  return false;
}

bool VtContinuesCluster(std::u32string_view cluster, char32_t c) { return VtContinuesCluster(cluster, c, VtCharWidth(c)); }

bool VtContinuesCluster(std::u32string_view cluster, char32_t c, int width) {
  if (cluster.empty()) return false;
  if (width == 0) return true;
  // A wide character after a joiner is joined to what came before it
  // (emoji sequences); a narrow one starts a cluster of its own.
  if (cluster.back() == kJoiner) return width == 2;
  if (IsRegionalIndicator(c)) return cluster.size() == 1 && IsRegionalIndicator(cluster[0]);
  if (IsSkinTone(c)) return !IsSkinTone(cluster.back()) && VtCharWidth(cluster.back()) == 2;
  return false;
}

int VtFallbackWidth(std::u32string_view cluster) {
  int width = 0;
  for (char32_t c : cluster) width += VtCharWidth(c);
  return std::clamp(width, 1, VtCell::kMaxWidth);
}

std::u32string_view VtModel::Chars(const VtCell& cell) {
  if (cell.width == 0) return {};
  size_t n = 0;
  while (n < VtCell::kMaxChars && cell.chars[n] != 0) ++n;
  return std::u32string_view(cell.chars, n);
}

int VtCharWidth(char32_t c) {
  if (c < 0x300) return 1;
  // The C library counts combining marks, joiners and variation selectors
  // as 0 columns.
  int w;
  const locale_t locale = WidthLocale();
  if (locale != static_cast<locale_t>(nullptr)) {
    const locale_t before = uselocale(locale);
    w = wcwidth(static_cast<wchar_t>(c));
    uselocale(before);
  } else {
    w = wcwidth(static_cast<wchar_t>(c));
  }
  // A character the C library does not know takes one column.
  if (w < 0) return 1;
  return std::min(w, 2);
}

int VtModel::WrapPad(int row) const {
  const int w = screen().wrapped[static_cast<size_t>(screen().order[static_cast<size_t>(row)])];
  // Only blanks count: what was written there since is text.
  int pad = 0;
  while (pad < w - 1 && pad < columns_ && IsErased(At(row, columns_ - 1 - pad))) ++pad;
  // And only before a cluster that would not have fitted in them: whether
  // it wraps is decided by its first character, before the terminal gives
  // a cluster in doubt its width.
  if (row + 1 >= rows_) return 0;
  const VtCell& next = At(row + 1, 0);
  return next.width > pad && VtCharWidth(next.chars[0]) > pad ? pad : 0;
}

VtModel::VtModel(int rows, int columns, VtWidthSource* widths) : widths_(widths) { Resize(rows, columns); }

VtCell VtModel::Blank() const {
  VtCell c;
  c.pen.bg = pen_.bg;
  return c;
}

namespace {

// A line of the main screen or its history, while a resize lays the lines
// out again.
struct Line {
  std::vector<VtCell> cells;
  // 0: the line ends here; else it goes on in the next, and the columns
  // it left blank at its end for a cluster that did not fit, plus 1.
  uint8_t wrapped = 0;
  // The columns written, up to the last one not erased since.
  uint16_t used = 0;
};


}  // namespace

void VtModel::Resize(int rows, int columns) {
  rows = std::max(rows, 1);
  columns = std::max(columns, 1);
  if (rows == rows_ && columns == columns_) return;
  lastWidth_ = 0;
  if (rows_ == 0) {
    for (Screen& screen : screens_) {
      screen.Lines(static_cast<size_t>(rows), static_cast<size_t>(columns));
      screen.order.resize(static_cast<size_t>(rows));
      for (int r = 0; r < rows; ++r) screen.order[static_cast<size_t>(r)] = r;
    }
    rows_ = rows;
    columns_ = columns;
    tabs_.assign(static_cast<size_t>(columns), 0);
    ResetTabs(0);
    top_ = 0;
    bottom_ = rows - 1;
    return;
  }
  const int oldRows = rows_, oldColumns = columns_;
  const bool alternate = modes_.alternateScreen;

  // The alternate screen is cut or padded. Fewer rows: the rows below the
  // cursor go first, then rows leave at the top, so that the cursor's row
  // stays on the screen.
  const int shift = alternate && oldRows > rows ? std::max(0, row_ + 1 - rows) : 0;
  {
    Screen& old = screens_[1];
    WriteOut(old);
    Screen fresh;
    fresh.Lines(static_cast<size_t>(rows), static_cast<size_t>(columns));
    fresh.order.resize(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) fresh.order[static_cast<size_t>(r)] = r;
    for (int r = 0; r < rows && r + shift < oldRows; ++r) {
      const int line = old.order[static_cast<size_t>(r + shift)];
      const VtCell* src = &old.cells[static_cast<size_t>(line) * static_cast<size_t>(oldColumns)];
      VtCell* dst = &fresh.cells[static_cast<size_t>(r) * static_cast<size_t>(columns)];
      const int n = std::min(oldColumns, columns);
      std::copy(src, src + n, dst);
      fresh.wrapped[static_cast<size_t>(r)] = n == oldColumns ? old.wrapped[static_cast<size_t>(line)] : 0;
      fresh.used[static_cast<size_t>(r)] = std::min<uint16_t>(old.used[static_cast<size_t>(line)], static_cast<uint16_t>(n));
    }
    screens_[1] = std::move(fresh);
  }

  // The main screen keeps its lines: its cursor is the cursor, or the
  // saved one while the alternate screen is in use.
  int row = alternate ? saved_.row : row_;
  int column = alternate ? saved_.column : column_;
  bool pending = !alternate && pendingWrap_;
  const int rowBefore = row;
  Reflow(rows, columns, row, column, pending);

  rows_ = rows;
  columns_ = columns;
  // A cluster cut by the new right edge goes.
  for (int s = 0; s < 2; ++s) {
    modes_.alternateScreen = s == 1;
    for (int r = 0; r < rows; ++r) Repair(r, VtCell{});
  }
  modes_.alternateScreen = alternate;
  tabs_.resize(static_cast<size_t>(columns), 0);
  if (columns > oldColumns) ResetTabs(oldColumns);
  // The scroll region is the whole screen after every resize.
  top_ = 0;
  bottom_ = rows - 1;
  if (alternate) {
    row_ = std::clamp(row_ - shift, 0, rows - 1);
    column_ = std::clamp(column_, 0, columns - 1);
    if (columns != oldColumns) pendingWrap_ = false;
    saved_.row = std::clamp(row, 0, rows - 1);
    saved_.column = std::clamp(column, 0, columns - 1);
  } else {
    row_ = row;
    column_ = column;
    pendingWrap_ = pending;
    saved_.row = std::clamp(saved_.row + row - rowBefore, 0, rows - 1);
    saved_.column = std::clamp(saved_.column, 0, columns - 1);
  }
}

void VtModel::Reflow(int rows, int columns, int& row, int& column, bool& pending) {
  const int oldRows = rows_, oldColumns = columns_;
  Screen& old = screens_[0];
  WriteOut(old);
  std::vector<Line> lines;
  lines.reserve(history_.count + static_cast<size_t>(oldRows));
  auto take = [&](int line) {
    const VtCell* src = &old.cells[static_cast<size_t>(line) * static_cast<size_t>(oldColumns)];
    lines.push_back(Line{std::vector<VtCell>(src, src + oldColumns), old.wrapped[static_cast<size_t>(line)],
                         old.used[static_cast<size_t>(line)]});
  };
  for (size_t i = 0; i < history_.count; ++i) take(history_.Line(i));
  for (int r = 0; r < oldRows; ++r) take(old.order[static_cast<size_t>(r)]);
  size_t cursorLine = history_.count + static_cast<size_t>(std::clamp(row, 0, oldRows - 1));
  size_t scrolled = history_.scrolled;

  // Fewer rows: the rows below the cursor go first, then rows at the top
  // go to the history. More: rows come back from the history, and the
  // rest are new at the bottom. The screen is always the last lines.
  if (rows < oldRows) {
    size_t needed = static_cast<size_t>(oldRows - rows);
    const size_t drop = std::min(needed, lines.size() - 1 - cursorLine);
    lines.resize(lines.size() - drop);
    scrolled += needed - drop;
  } else if (rows > oldRows) {
    const size_t needed = static_cast<size_t>(rows - oldRows);
    const size_t back = std::min(scrolled, needed);
    scrolled -= back;
    lines.resize(lines.size() + needed - back, Line{std::vector<VtCell>(static_cast<size_t>(oldColumns)), 0});
  }

  if (columns != oldColumns) {
    // Each line with the lines its wrap joined it to, wrapped again at the
    // new width; the cursor keeps its place in its line.
    std::vector<Line> out;
    out.reserve(lines.size());
    size_t newLine = 0;
    int newColumn = 0;
    for (size_t i = 0; i < lines.size();) {
      size_t j = i;
      while (j + 1 < lines.size() && lines[j].wrapped) ++j;
      std::vector<VtCell> cells;
      size_t offset = SIZE_MAX;
      for (size_t k = i; k <= j; ++k) {
        if (k == cursorLine) {
          // A cursor at or past the end of the text of its row goes to the
          // end of the text of its line.
          const size_t used = lines[k].used;
          const size_t at = static_cast<size_t>(column) + (pending ? 1 : 0);
          offset = at >= used ? SIZE_MAX - 1 : cells.size() + at;
        }
        // The blanks left for a cluster that went on in the next line are
        // not part of the text.
        size_t pad = 0;
        if (k < j) {
          const std::vector<VtCell>& line = lines[k].cells;
          while (pad + 1 < lines[k].wrapped && pad < line.size() && IsErased(line[line.size() - 1 - pad])) ++pad;
          if (lines[k + 1].cells.empty() || lines[k + 1].cells[0].width <= pad) pad = 0;
        }
        cells.insert(cells.end(), lines[k].cells.begin(), lines[k].cells.end() - static_cast<std::ptrdiff_t>(pad));
      }
      // The last line's text ends where it was last written.
      cells.resize(std::min(cells.size(), cells.size() - lines[j].cells.size() + lines[j].used));
      out.push_back(Line{std::vector<VtCell>(static_cast<size_t>(columns)), 0});
      bool placed = false;
      int at = 0;
      for (size_t c = 0; c < cells.size();) {
        const int width = cells[c].width;
        if (width == 0) {
          ++c;  // a column of a cluster that lost its start
          continue;
        }
        const size_t span = std::min(static_cast<size_t>(width), cells.size() - c);
        if (width > columns) {
          c += span;  // wider than the screen: it cannot be shown
          continue;
        }
        if (at + width > columns) {
          out.back().wrapped = static_cast<uint8_t>(1 + columns - at);
          out.back().used = static_cast<uint16_t>(columns);
          out.push_back(Line{std::vector<VtCell>(static_cast<size_t>(columns)), 0});
          at = 0;
        }
        if (offset != SIZE_MAX && !placed && offset < c + span) {
          newLine = out.size() - 1;
          newColumn = at + static_cast<int>(offset > c ? offset - c : 0);
          placed = true;
        }
        std::copy(cells.begin() + static_cast<std::ptrdiff_t>(c), cells.begin() + static_cast<std::ptrdiff_t>(c + span),
                  out.back().cells.begin() + at);
        at += width;
        c += span;
        out.back().used = static_cast<uint16_t>(at);
      }
      if (offset != SIZE_MAX && !placed) {
        newLine = out.size() - 1;
        newColumn = at;
      }
      i = j + 1;
    }
    while (out.size() < static_cast<size_t>(rows)) out.push_back(Line{std::vector<VtCell>(static_cast<size_t>(columns)), 0});
    lines = std::move(out);
    cursorLine = newLine;
    pending = false;
    if (newColumn >= columns) {
      newColumn = columns - 1;
      pending = modes_.autowrap;
    }
    column = newColumn;
  }

  // The screen is the last `rows` lines, the history as many before them
  // as it keeps.
  const size_t start = lines.size() - static_cast<size_t>(rows);
  const size_t keep = std::min(start, HistoryCapacity(columns));
  Screen fresh;
  fresh.Lines(static_cast<size_t>(rows) + keep, static_cast<size_t>(columns));
  fresh.order.resize(static_cast<size_t>(rows));
  auto put = [&](size_t line, const Line& from) {
    const size_t n = std::min(from.cells.size(), static_cast<size_t>(columns));
    std::copy(from.cells.begin(), from.cells.begin() + static_cast<std::ptrdiff_t>(n),
              fresh.cells.begin() + static_cast<std::ptrdiff_t>(line * static_cast<size_t>(columns)));
    fresh.wrapped[line] = from.wrapped;
    fresh.used[line] = std::min<uint16_t>(from.used, static_cast<uint16_t>(n));
  };
  for (int r = 0; r < rows; ++r) {
    fresh.order[static_cast<size_t>(r)] = r;
    put(static_cast<size_t>(r), lines[start + static_cast<size_t>(r)]);
  }
  history_ = History{};
  for (size_t i = 0; i < keep; ++i) {
    const size_t line = static_cast<size_t>(rows) + i;
    put(line, lines[start - keep + i]);
    history_.lines.push_back(static_cast<int>(line));
  }
  history_.count = keep;
  history_.scrolled = std::min(scrolled, keep);
  screens_[0] = std::move(fresh);
  if (cursorLine >= start) {
    row = std::min(static_cast<int>(cursorLine - start), rows - 1);
    column = std::clamp(column, 0, columns - 1);
  } else {
    // Its line went into the history: the cursor goes to the top.
    row = column = 0;
    pending = false;
  }
}

int VtModel::PushHistory(int line, bool scrolled) {
  Screen& main = screens_[0];
  const size_t columns = static_cast<size_t>(columns_);
  const size_t capacity = HistoryCapacity(columns_);
  if (capacity == 0) return line;
  if (history_.count < capacity) {
    // A new line for the screen, while the history grows.
    const int fresh = static_cast<int>(main.wrapped.size());
    main.cells.resize(main.cells.size() + columns);
    main.wrapped.push_back(0);
    main.used.push_back(0);
    main.blankFrom.push_back(static_cast<uint16_t>(columns));
    main.tail.push_back(VtCell{});
    history_.lines.push_back(line);
    ++history_.count;
    if (scrolled) ++history_.scrolled;
    return fresh;
  }
  // The oldest line goes.
  const int oldest = history_.lines[history_.start];
  history_.lines[history_.start] = line;
  history_.start = (history_.start + 1) % history_.lines.size();
  if (scrolled) history_.scrolled = std::min(history_.scrolled + 1, history_.count);
  return oldest;
}

void VtModel::ClearHistory() {
  if (history_.count == 0) return;
  Screen& main = screens_[0];
  WriteOut(main);
  Screen fresh;
  const size_t columns = static_cast<size_t>(columns_);
  fresh.Lines(static_cast<size_t>(rows_), columns);
  fresh.order.resize(static_cast<size_t>(rows_));
  for (int r = 0; r < rows_; ++r) {
    const size_t line = static_cast<size_t>(main.order[static_cast<size_t>(r)]);
    std::copy(main.cells.begin() + static_cast<std::ptrdiff_t>(line * columns),
              main.cells.begin() + static_cast<std::ptrdiff_t>((line + 1) * columns),
              fresh.cells.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(r) * columns));
    fresh.wrapped[static_cast<size_t>(r)] = main.wrapped[line];
    fresh.used[static_cast<size_t>(r)] = main.used[line];
    fresh.order[static_cast<size_t>(r)] = r;
  }
  main = std::move(fresh);
  history_ = History{};
}

void VtModel::ResetTabs(int from) {
  for (int c = std::max(from, 0); c < columns_; ++c) tabs_[static_cast<size_t>(c)] = c % 8 == 0 && c > 0;
}

void VtModel::Unsplit(int row, int from, int to) {
  // The cluster whose later columns start at `at`, blanked whole.
  auto blankAround = [&](int at) {
    VtCell* cells = Row(row);
    int head = at;
    while (head > 0 && cells[head].width == 0 && at - head < VtCell::kMaxWidth) --head;
    const int end = cells[head].width == 0 ? at + 1 : std::min(head + cells[head].width, columns_);
    std::fill(cells + std::min(head, at), cells + end, Blank());
  };
  if (from > 0 && from < columns_ && At(row, from).width == 0) blankAround(from);
  if (to > 0 && to < columns_ && At(row, to).width == 0) blankAround(to);
}

void VtModel::Repair(int row, const VtCell& blank) {
  VtCell* cells = Row(row);
  for (int c = 0; c < columns_;) {
    const int width = cells[c].width;
    bool whole = width > 0 && c + width <= columns_;
    for (int k = 1; whole && k < width; ++k) whole = cells[c + k].width == 0;
    if (!whole) {
      cells[c++] = blank;
      continue;
    }
    c += width;
  }
}

void VtModel::EraseCells(int row, int from, int to) {
  from = std::clamp(from, 0, columns_);
  to = std::clamp(to, from, columns_);
  if (from == to) return;
  Unsplit(row, from, to);
  if (to < columns_) {
    VtCell* cells = Row(row);
    std::fill(cells + from, cells + to, Blank());
  } else {
    // The end of the row: its blanks from `from` on are one blank.
    Screen& s = screen();
    const size_t line = static_cast<size_t>(s.order[static_cast<size_t>(row)]);
    RowToWrite(row, from, from);
    s.blankFrom[line] = static_cast<uint16_t>(from);
    // Field by field: a cell made elsewhere and copied in stalls.
    VtCell& tail = s.tail[line];
    std::fill(std::begin(tail.chars), std::end(tail.chars), 0);
    tail.chars[0] = U' ';
    tail.pen = VtPen{};
    tail.pen.bg = pen_.bg;
    tail.width = 1;
    WrappedFlag(row) = 0;
    uint16_t& used = screen().used[static_cast<size_t>(screen().order[static_cast<size_t>(row)])];
    used = std::min(used, static_cast<uint16_t>(from));
  }
}

void VtModel::EraseRows(int from, int to) {
  for (int r = std::max(from, 0); r < std::min(to, rows_); ++r) EraseCells(r, 0, columns_);
}

void VtModel::ScrollUp(int top, int bottom, int count) {
  const int height = bottom - top + 1;
  count = std::min(count, height);
  if (count <= 0) return;
  auto& order = screen().order;
  // Lines leaving the top of the main screen go to its history, and the
  // rows they leave are lines given back by it.
  if (top == 0 && !modes_.alternateScreen) {
    for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = PushHistory(order[static_cast<size_t>(i)], true);
  }
  std::rotate(order.begin() + top, order.begin() + top + count, order.begin() + bottom + 1);
  EraseRows(bottom - count + 1, bottom + 1);
}

void VtModel::ScrollDown(int top, int bottom, int count) {
  const int height = bottom - top + 1;
  count = std::min(count, height);
  if (count <= 0) return;
  auto& order = screen().order;
  std::rotate(order.begin() + top, order.begin() + bottom + 1 - count, order.begin() + bottom + 1);
  EraseRows(top, top + count);
}

void VtModel::Index() {
  if (row_ == bottom_) {
    ScrollUp(top_, bottom_, 1);
  } else if (row_ < rows_ - 1) {
    ++row_;
  }
}

void VtModel::ReverseIndex() {
  if (row_ == top_) {
    ScrollDown(top_, bottom_, 1);
  } else if (row_ > 0) {
    --row_;
  }
}

void VtModel::MoveTo(int row, int column) {
  row_ = std::clamp(row, 0, rows_ - 1);
  column_ = std::clamp(column, 0, columns_ - 1);
  pendingWrap_ = false;
}

void VtModel::Put(char32_t c, int width) {
  if (width > columns_) return;
  if (pendingWrap_) {
    pendingWrap_ = false;
    WrappedFlag(row_) = 1;
    column_ = 0;
    Index();
  }
  if (column_ + width > columns_) {
    if (modes_.autowrap) {
      // A wide character that does not fit goes to the next row, and the
      // columns it leaves are blanks that are not part of the text.
      EraseCells(row_, column_, columns_);
      WrappedFlag(row_) = static_cast<uint8_t>(1 + columns_ - column_);
      column_ = 0;
      Index();
    } else {
      column_ = columns_ - width;
    }
  }
  if (modes_.insert) InsertCells(width);
  Unsplit(row_, column_, column_ + width);
  VtCell* cells = RowToWrite(row_, column_, column_ + width);
  VtCell& cell = cells[column_];
  std::fill(std::begin(cell.chars), std::end(cell.chars), 0);
  cell.chars[0] = c;
  cell.pen = pen_;
  cell.width = static_cast<uint8_t>(width);
  for (int k = 1; k < width; ++k) {
    // Field by field: a cell built on the stack and copied stalls.
    VtCell& tail = cells[column_ + k];
    std::fill(std::begin(tail.chars), std::end(tail.chars), 0);
    tail.pen = pen_;
    tail.width = 0;
  }
  headRow_ = row_;
  headColumn_ = column_;
  UsedTo(row_, column_ + width);
  column_ += width;
  if (column_ >= columns_) {
    column_ = columns_ - 1;
    pendingWrap_ = modes_.autowrap;
  }
  last_ = c;
  lastWidth_ = width;
}

void VtModel::Combine(char32_t c) {
  int column = pendingWrap_ ? column_ : column_ - 1;
  if (column < 0) return;  // nothing to combine with
  VtCell* cells = Row(row_);
  for (int k = 0; k < VtCell::kMaxWidth && column > 0 && cells[column].width == 0; ++k) --column;
  VtCell& cell = cells[column];
  if (cell.width == 0) return;
  for (int i = 1; i < VtCell::kMaxChars; ++i) {
    if (cell.chars[i] == 0) {
      cell.chars[i] = c;
      break;
    }
  }
  // A cluster in doubt takes the width of what it holds now, as it does
  // when its marks come in one run with it: the same cluster written again
  // whole (a repaint) must come out as wide.
  const std::u32string_view cluster = Chars(cell);
  if (!VtClusterInDoubt(cluster)) return;
  int width = widths_ != nullptr ? widths_->ClusterWidth(cluster) : 0;
  if (width < 1) width = VtFallbackWidth(cluster);
  const int lastWidth = lastWidth_;
  headRow_ = row_;
  headColumn_ = column;
  SetClusterWidth(width);
  lastWidth_ = lastWidth;
}

void VtModel::Join(char32_t c) {
  VtCell& head = Row(headRow_)[headColumn_];
  const size_t n = Chars(head).size();
  // A cluster longer than a cell holds keeps its start.
  if (n >= VtCell::kMaxChars) return;
  head.chars[n] = c;
  const std::u32string_view cluster = Chars(head);
  if (!VtClusterInDoubt(cluster)) return;
  int width = widths_ != nullptr ? widths_->ClusterWidth(cluster) : 0;
  if (width < 1) width = VtFallbackWidth(cluster);
  SetClusterWidth(width);
}

int VtModel::WrittenWidth(std::u32string_view cluster, int column) const {
  if (!VtClusterInDoubt(cluster)) return 0;
  int width = widths_ != nullptr ? widths_->ClusterWidth(cluster) : 0;
  if (width < 1) width = VtFallbackWidth(cluster);
  return std::clamp(width, 1, std::max(1, std::min(VtCell::kMaxWidth, columns_ - column)));
}

void VtModel::SetClusterWidth(int width) {
  const int head = headColumn_;
  width = std::clamp(width, 1, std::min(VtCell::kMaxWidth, columns_ - head));
  VtCell* cells = Row(headRow_);
  const int before = cells[head].width;
  if (width == before) return;
  if (width > before) {
    Unsplit(headRow_, head + before, head + width);
    cells = Row(headRow_);
    for (int k = before; k < width; ++k) {
      VtCell& tail = cells[head + k];
      std::fill(std::begin(tail.chars), std::end(tail.chars), 0);
      tail.pen = cells[head].pen;
      tail.width = 0;
    }
  } else {
    for (int k = width; k < before; ++k) cells[head + k] = Blank();
  }
  cells[head].width = static_cast<uint8_t>(width);
  UsedTo(headRow_, head + width);
  // The cursor follows the cluster.
  const int after = head + width;
  if (after >= columns_) {
    column_ = columns_ - 1;
    pendingWrap_ = modes_.autowrap;
  } else {
    column_ = after;
    pendingWrap_ = false;
  }
  lastWidth_ = width;
}

void VtModel::PrintAscii(std::string_view run) {
  const char set = charsets_.g[charsets_.shift];
  if (set != 'B' || modes_.insert) {
    for (char ch : run) Put(Mapped(set, static_cast<unsigned char>(ch)), 1);
    return;
  }
  PutAscii(run);
}

void VtModel::PutAscii(std::string_view run) {
  size_t i = 0;
  while (i < run.size()) {
    if (pendingWrap_ || columns_ < 2) {
      Put(static_cast<unsigned char>(run[i++]), 1);
      continue;
    }
    // As many as fit before the right edge, in one go.
    const size_t n = std::min(run.size() - i, static_cast<size_t>(columns_ - column_));
    Unsplit(row_, column_, column_ + static_cast<int>(n));
    VtCell* cells = RowToWrite(row_, column_, column_ + static_cast<int>(n)) + column_;
    const VtPen pen = pen_;
    // Each cell is three blocks of 16 bytes made in registers, the first
    // with its character: three stores a cell.
    using Block = uint32_t __attribute__((vector_size(16)));
    constexpr bool kLittle = std::endian::native == std::endian::little;
    static_assert(sizeof(VtCell) == 3 * sizeof(Block) && offsetof(VtCell, chars) == 0 &&
                  offsetof(VtCell, pen) + offsetof(VtPen, attrs) == 28 && offsetof(VtCell, pen) + offsetof(VtPen, fg) == 32 &&
                  offsetof(VtCell, pen) + offsetof(VtPen, bg) == 36 &&
                  offsetof(VtCell, pen) + offsetof(VtPen, underline) == 40 && offsetof(VtCell, width) == 44);
    const Block middle = {0, 0, 0, kLittle ? uint32_t{pen.attrs} : uint32_t{pen.attrs} << 16};
    const Block last = {pen.fg, pen.bg, pen.underline, kLittle ? 1u : 1u << 24};
    const unsigned char* chars = reinterpret_cast<const unsigned char*>(run.data() + i);
    for (size_t k = 0; k < n; ++k) {
      const Block first = {chars[k], 0, 0, 0};
      unsigned char* cell = reinterpret_cast<unsigned char*>(cells + k);
      std::memcpy(cell, &first, sizeof first);
      std::memcpy(cell + sizeof first, &middle, sizeof middle);
      std::memcpy(cell + 2 * sizeof first, &last, sizeof last);
    }
    i += n;
    headRow_ = row_;
    headColumn_ = column_ + static_cast<int>(n) - 1;
    column_ += static_cast<int>(n);
    UsedTo(row_, column_);
    if (column_ >= columns_) {
      column_ = columns_ - 1;
      pendingWrap_ = modes_.autowrap;
      if (!modes_.autowrap && i < run.size()) {
        // Without wrapping, the rest overwrites the last cell.
        VtCell& cell = Row(row_)[column_];
        cell = VtCell{};
        cell.chars[0] = static_cast<unsigned char>(run.back());
        cell.pen = pen;
        i = run.size();
      }
    }
  }
  last_ = static_cast<unsigned char>(run.back());
  lastWidth_ = 1;
}

void VtModel::Print(char32_t c) {
  // C1 controls that came as UTF-8 act as nothing.
  if (c >= 0x80 && c < 0xA0) {
    lastWidth_ = 0;
    return;
  }
  const int width = VtCharWidth(c);
  // What joins the cluster printed last goes into its cell.
  if (lastWidth_ > 0 && VtContinuesCluster(Chars(At(headRow_, headColumn_)), c, width)) {
    Join(c);
    return;
  }
  if (width == 0) {
    Combine(c);
    return;
  }
  PutAlone(c, width);
}

void VtModel::PutAlone(char32_t c, int width) {
  Put(c, width);
  // A character wider than the screen is not put anywhere.
  if (width > columns_) return;
  // A character that terminals count differently on its own.
  if (widths_ != nullptr && c >= 0x1F1E6 && VtClusterInDoubt(std::u32string_view(&c, 1))) {
    const int asked = widths_->ClusterWidth(std::u32string_view(&c, 1));
    if (asked > 0) SetClusterWidth(asked);
  }
}

void VtModel::Execute(uint8_t control) {
  lastWidth_ = 0;
  switch (control) {
    case 0x08:  // BS
      if (pendingWrap_) {
        pendingWrap_ = false;
      } else if (column_ > 0) {
        --column_;
      }
      break;
    case 0x09: {  // HT
      // A cursor waiting to wrap is past every tab stop.
      if (pendingWrap_) break;
      int c = column_ + 1;
      while (c < columns_ - 1 && !tabs_[static_cast<size_t>(c)]) ++c;
      column_ = std::min(c, columns_ - 1);
      pendingWrap_ = false;
      break;
    }
    case 0x0A:
    case 0x0B:
    case 0x0C:  // LF, VT, FF
      // The row ends here: it no longer goes on into the next. A cursor
      // waiting to wrap still waits on the next row.
      WrappedFlag(row_) = 0;
      Index();
      if (modes_.newline) {
        column_ = 0;
        pendingWrap_ = false;
      }
      break;
    case 0x0D:  // CR
      column_ = 0;
      pendingWrap_ = false;
      break;
    case 0x0E: charsets_.shift = 1; break;  // SO
    case 0x0F: charsets_.shift = 0; break;  // SI
    default: break;
  }
}

void VtModel::InsertCells(int count) {
  count = std::min(count, columns_ - column_);
  if (count <= 0) return;
  VtCell* cells = Row(row_);
  Unsplit(row_, column_, column_);
  std::move_backward(cells + column_, cells + columns_ - count, cells + columns_);
  std::fill(cells + column_, cells + column_ + count, Blank());
  // A wide character pushed over the right edge goes whole.
  Repair(row_, Blank());
}

void VtModel::DeleteCells(int count) {
  count = std::min(count, columns_ - column_);
  if (count <= 0) return;
  Unsplit(row_, column_, column_ + count);
  VtCell* cells = Row(row_);
  std::move(cells + column_ + count, cells + columns_, cells + column_);
  std::fill(cells + columns_ - count, cells + columns_, Blank());
}

void VtModel::SaveCursor() {
  saved_.set = true;
  saved_.row = row_;
  saved_.column = column_;
  saved_.origin = modes_.origin;
  saved_.pen = pen_;
  saved_.charsets = charsets_;
}

void VtModel::RestoreCursor() {
  if (!saved_.set) {
    MoveTo(0, 0);
    pen_ = VtPen{};
    charsets_ = VtCharsets{};
    modes_.origin = false;
    return;
  }
  modes_.origin = saved_.origin;
  // In origin mode the cursor stays inside the region.
  MoveTo(modes_.origin ? std::clamp(saved_.row, top_, bottom_) : saved_.row, saved_.column);
  pen_ = saved_.pen;
  charsets_ = saved_.charsets;
}

void VtModel::SwitchScreen(bool alternate, bool clear) {
  if (alternate == modes_.alternateScreen) {
    if (clear && alternate) EraseRows(0, rows_);
    return;
  }
  if (!alternate && clear) EraseRows(0, rows_);
  modes_.alternateScreen = alternate;
  if (alternate && clear) EraseRows(0, rows_);
}

void VtModel::FullReset() {
  ClearHistory();
  for (int s = 1; s >= 0; --s) {
    modes_.alternateScreen = s == 1;
    pen_ = VtPen{};
    EraseRows(0, rows_);
    for (int r = 0; r < rows_; ++r) screen().order[static_cast<size_t>(r)] = r;
  }
  modes_ = VtModes{};
  pen_ = VtPen{};
  charsets_ = VtCharsets{};
  saved_ = VtSavedCursor{};
  top_ = 0;
  bottom_ = rows_ - 1;
  ResetTabs(0);
  MoveTo(0, 0);
}

void VtModel::SetMode(int mode, bool on, bool dec) {
  if (!dec) {
    if (mode == 4) modes_.insert = on;
    if (mode == 20) modes_.newline = on;
    return;
  }
  switch (mode) {
    case 1: modes_.cursorKeys = on; break;
    case 5: modes_.reverseScreen = on; break;
    case 6:
      modes_.origin = on;
      MoveTo(on ? top_ : 0, 0);
      break;
    case 7:
      modes_.autowrap = on;
      if (!on) pendingWrap_ = false;
      break;
    case 25: modes_.cursorVisible = on; break;
    case 66: modes_.keypad = on; break;
    case 1004: modes_.focusEvents = on; break;
    case 2004: modes_.bracketedPaste = on; break;
    case 47: SwitchScreen(on, false); break;
    case 1047: SwitchScreen(on, !on); break;
    case 1048:
      if (on) {
        SaveCursor();
      } else {
        RestoreCursor();
      }
      break;
    case 1049:
      if (on) {
        if (!modes_.alternateScreen) SaveCursor();
        SwitchScreen(true, true);
      } else if (modes_.alternateScreen) {
        SwitchScreen(false, false);
        RestoreCursor();
      }
      break;
    default:
      for (size_t bit = 0; bit < std::size(kMouseModes); ++bit) {
        if (kMouseModes[bit] != mode) continue;
        const auto mask = static_cast<uint8_t>(1u << bit);
        modes_.mouse = static_cast<uint8_t>(on ? modes_.mouse | mask : modes_.mouse & ~mask);
      }
      break;
  }
}

void VtModel::Sgr(const VtSequence& s) {
  if (s.count == 0) {
    pen_ = VtPen{};
    return;
  }
  for (int i = 0; i < s.count; ++i) {
    const int p = s.params[i] < 0 ? 0 : s.params[i];
    // Sub-parameters belong to the parameter before them.
    int subs = 0;
    while (s.IsSub(i + 1 + subs)) ++subs;
    switch (p) {
      case 0: pen_ = VtPen{}; break;
      case 1: pen_.attrs |= vtattr::kBold; break;
      case 2: pen_.attrs |= vtattr::kDim; break;
      case 3: pen_.attrs |= vtattr::kItalic; break;
      case 4: {
        int style = subs > 0 ? s.Param(i + 1, 1) : 1;
        if (style > 5) break;
        pen_.attrs = static_cast<uint16_t>((pen_.attrs & ~vtattr::kUnderlineMask) | (style << vtattr::kUnderlineShift));
        break;
      }
      case 5:
      case 6: pen_.attrs |= vtattr::kBlink; break;
      case 7: pen_.attrs |= vtattr::kReverse; break;
      case 8: pen_.attrs |= vtattr::kConceal; break;
      case 9: pen_.attrs |= vtattr::kStrike; break;
      case 21:
        pen_.attrs = static_cast<uint16_t>((pen_.attrs & ~vtattr::kUnderlineMask) | (2 << vtattr::kUnderlineShift));
        break;
      case 22: pen_.attrs &= static_cast<uint16_t>(~(vtattr::kBold | vtattr::kDim)); break;
      case 23: pen_.attrs &= static_cast<uint16_t>(~vtattr::kItalic); break;
      case 24: pen_.attrs &= static_cast<uint16_t>(~vtattr::kUnderlineMask); break;
      case 25: pen_.attrs &= static_cast<uint16_t>(~vtattr::kBlink); break;
      case 27: pen_.attrs &= static_cast<uint16_t>(~vtattr::kReverse); break;
      case 28: pen_.attrs &= static_cast<uint16_t>(~vtattr::kConceal); break;
      case 29: pen_.attrs &= static_cast<uint16_t>(~vtattr::kStrike); break;
      case 39: pen_.fg = kColourDefault; break;
      case 49: pen_.bg = kColourDefault; break;
      case 53: pen_.attrs |= vtattr::kOverline; break;
      case 55: pen_.attrs &= static_cast<uint16_t>(~vtattr::kOverline); break;
      case 59: pen_.underline = kColourDefault; break;
      case 38:
      case 48:
      case 58: {
        uint32_t colour = kColourDefault;
        bool ok = false;
        int used = 0;
        if (subs > 0) {
          // 38:5:N, 38:2:R:G:B or 38:2:colour-space:R:G:B
          const int kind = s.Param(i + 1, -1);
          if (kind == 5 && subs >= 2) {
            colour = kColourPalette | static_cast<uint32_t>(std::min(s.Param(i + 2, 0), 255));
            ok = true;
          } else if (kind == 2 && subs >= 4) {
            const int at = subs >= 5 ? i + 3 : i + 2;
            colour = kColourRgb | static_cast<uint32_t>(std::min(s.Param(at, 0), 255)) << 16 |
                     static_cast<uint32_t>(std::min(s.Param(at + 1, 0), 255)) << 8 |
                     static_cast<uint32_t>(std::min(s.Param(at + 2, 0), 255));
            ok = true;
          }
          used = subs;
        } else {
          const int kind = s.Param(i + 1, -1);
          if (kind == 5 && i + 2 < s.count) {
            colour = kColourPalette | static_cast<uint32_t>(std::min(s.Param(i + 2, 0), 255));
            ok = true;
            used = 2;
          } else if (kind == 2 && i + 4 < s.count) {
            colour = kColourRgb | static_cast<uint32_t>(std::min(s.Param(i + 2, 0), 255)) << 16 |
                     static_cast<uint32_t>(std::min(s.Param(i + 3, 0), 255)) << 8 |
                     static_cast<uint32_t>(std::min(s.Param(i + 4, 0), 255));
            ok = true;
            used = 4;
          } else {
            // A colour of an unknown form: the rest cannot be read.
            return;
          }
        }
        if (ok) (p == 38 ? pen_.fg : p == 48 ? pen_.bg : pen_.underline) = colour;
        i += used;
        subs = 0;
        break;
      }
      default:
        if (p >= 30 && p <= 37) pen_.fg = kColourAnsi | static_cast<uint32_t>(p - 30);
        if (p >= 40 && p <= 47) pen_.bg = kColourAnsi | static_cast<uint32_t>(p - 40);
        if (p >= 90 && p <= 97) pen_.fg = kColourAnsi | static_cast<uint32_t>(p - 90 + 8);
        if (p >= 100 && p <= 107) pen_.bg = kColourAnsi | static_cast<uint32_t>(p - 100 + 8);
        break;
    }
    i += subs;
  }
}

void VtModel::Csi(const VtSequence& s) {
  const int last = lastWidth_;
  lastWidth_ = 0;
  const char inter = s.Intermediate();
  if (s.intermediateCount > 1) return;
  if (inter == ' ') {
    if (s.final == 'q' && s.prefix == 0) {
      const int shape = s.Param(0, 0);
      if (shape <= 6) modes_.cursorShape = shape;
    }
    return;
  }
  if (inter == '!') {
    if (s.final == 'p' && s.prefix == 0) {
      // Soft reset.
      modes_.insert = false;
      modes_.origin = false;
      modes_.autowrap = true;
      modes_.cursorVisible = true;
      modes_.cursorKeys = false;
      modes_.keypad = false;
      pen_ = VtPen{};
      charsets_ = VtCharsets{};
      top_ = 0;
      bottom_ = rows_ - 1;
      saved_ = VtSavedCursor{};
      pendingWrap_ = false;
    }
    return;
  }
  if (inter != 0) return;
  if (s.prefix == '?') {
    if (s.final == 'h' || s.final == 'l') {
      for (int i = 0; i < s.count; ++i) SetMode(s.params[i], s.final == 'h', true);
    } else if (s.final == 'J') {
      Csi([&] { VtSequence plain = s; plain.prefix = 0; return plain; }());
    } else if (s.final == 'K') {
      Csi([&] { VtSequence plain = s; plain.prefix = 0; return plain; }());
    }
    return;
  }
  if (s.prefix != 0) return;
  const int n = std::max(s.Param(0, 1), 1);
  const int originTop = modes_.origin ? top_ : 0;
  switch (s.final) {
    case '@':
      // Past the last column there is nothing to move.
      if (!pendingWrap_) InsertCells(n);
      break;
    case 'A': {
      const int limit = row_ >= top_ ? top_ : 0;
      MoveTo(std::max(row_ - n, limit), column_);
      break;
    }
    case 'B':
    case 'e': {
      const int limit = row_ <= bottom_ ? bottom_ : rows_ - 1;
      MoveTo(std::min(row_ + n, limit), column_);
      break;
    }
    case 'C':
    case 'a': MoveTo(row_, column_ + n); break;
    case 'D': MoveTo(row_, column_ + (pendingWrap_ ? 1 : 0) - n); break;
    case 'E': {
      const int limit = row_ <= bottom_ ? bottom_ : rows_ - 1;
      MoveTo(std::min(row_ + n, limit), 0);
      break;
    }
    case 'F': {
      const int limit = row_ >= top_ ? top_ : 0;
      MoveTo(std::max(row_ - n, limit), 0);
      break;
    }
    case 'G':
    case '`': MoveTo(row_, n - 1); break;
    case 'H':
    case 'f': {
      int row = std::max(s.Param(0, 1), 1) - 1 + originTop;
      if (modes_.origin) row = std::min(row, bottom_);
      MoveTo(row, std::max(s.Param(1, 1), 1) - 1);
      break;
    }
    case 'd': {
      int row = n - 1 + originTop;
      if (modes_.origin) row = std::min(row, bottom_);
      MoveTo(row, column_);
      break;
    }
    case 'I':
      for (int k = 0; k < n && column_ < columns_ - 1; ++k) Execute(0x09);
      break;
    case 'Z':
      pendingWrap_ = false;
      for (int k = 0; k < n && column_ > 0; ++k) {
        do --column_;
        while (column_ > 0 && !tabs_[static_cast<size_t>(column_)]);
      }
      break;
    case 'J':
      switch (s.Param(0, 0)) {
        case 0:
          if (!pendingWrap_) EraseCells(row_, column_, columns_);
          EraseRows(row_ + 1, rows_);
          break;
        case 1:
          EraseRows(0, row_);
          EraseCells(row_, 0, column_ + 1);
          break;
        case 2:
          // The main screen's rows up to the last one written go to its
          // history first, as tmux keeps them.
          if (!modes_.alternateScreen) {
            int used = rows_;
            while (used > 0) {
              const VtCell* cells = Row(used - 1);
              if (!std::all_of(cells, cells + columns_, IsPlainBlank)) break;
              --used;
            }
            auto& order = screen().order;
            for (int r = 0; r < used; ++r) order[static_cast<size_t>(r)] = PushHistory(order[static_cast<size_t>(r)], false);
            // None of the history comes back on a taller screen.
            history_.scrolled = 0;
          }
          EraseRows(0, rows_);
          break;
        case 3: ClearHistory(); break;
        default: break;
      }
      break;
    case 'K':
      switch (s.Param(0, 0)) {
        case 0:
          if (!pendingWrap_) EraseCells(row_, column_, columns_);
          break;
        case 1: EraseCells(row_, 0, column_ + 1); break;
        case 2: EraseCells(row_, 0, columns_); break;
        default: break;
      }
      break;
    case 'L':
    case 'M':
      if (row_ >= top_ && row_ <= bottom_) {
        if (s.final == 'L') {
          ScrollDown(row_, bottom_, n);
        } else {
          ScrollUp(row_, bottom_, n);
        }
        MoveTo(row_, 0);
      }
      break;
    case 'P':
      if (!pendingWrap_) DeleteCells(n);
      break;
    case 'S': ScrollUp(top_, bottom_, n); break;
    case 'T':
      if (s.count <= 1) ScrollDown(top_, bottom_, n);
      break;
    case 'X':
      if (!pendingWrap_) EraseCells(row_, column_, column_ + n);
      break;
    case 'b':
      // The character before, if nothing but printing came after it.
      if (last == 1 && last_ >= 0x20 && last_ < 0x7F && !modes_.insert) {
        // Printable ASCII as it stands: the same as putting it n times,
        // done a run at a time.
        char run[256];
        std::fill(std::begin(run), std::end(run), static_cast<char>(last_));
        for (int left = n; left > 0; left -= static_cast<int>(sizeof run)) {
          PutAscii(std::string_view(run, std::min<size_t>(sizeof run, static_cast<size_t>(left))));
        }
      } else if (last > 0) {
        // What joined the character is not repeated with it: the character
        // takes the columns it takes on its own (those the terminal gives
        // it, where terminals count it differently), as it does when it is
        // written out, whatever a mark or a joiner made of the cluster.
        const char32_t c = last_;
        const bool inDoubt = widths_ != nullptr && c >= 0x1F1E6 && VtClusterInDoubt(std::u32string_view(&c, 1));
        // Asked once: the answer is the same for each.
        const int asked = inDoubt ? widths_->ClusterWidth(std::u32string_view(&c, 1)) : 0;
        const int width = VtCharWidth(c);
        for (int k = 0; k < n; ++k) {
          Put(c, width);
          if (asked > 0 && width <= columns_) SetClusterWidth(asked);
        }
      }
      break;
    case 'g':
      if (s.Param(0, 0) == 0) tabs_[static_cast<size_t>(column_)] = 0;
      if (s.Param(0, 0) == 3) std::fill(tabs_.begin(), tabs_.end(), 0);
      break;
    case 'h':
    case 'l':
      for (int i = 0; i < s.count; ++i) SetMode(s.params[i], s.final == 'h', false);
      break;
    case 'm': Sgr(s); break;
    case 'r': {
      const int top = std::max(s.Param(0, 1), 1) - 1;
      const int bottom = std::min(s.Param(1, rows_) < 1 ? rows_ : s.Param(1, rows_), rows_) - 1;
      if (top < bottom) {
        top_ = top;
        bottom_ = bottom;
        MoveTo(modes_.origin ? top_ : 0, 0);
      }
      break;
    }
    case 's':
      if (s.count == 0) SaveCursor();
      break;
    case 'u':
      if (s.count == 0) RestoreCursor();
      break;
    default: break;
  }
}

void VtModel::Esc(const VtSequence& s) {
  lastWidth_ = 0;
  const char inter = s.Intermediate();
  if (s.intermediateCount > 1) return;
  if (inter == '(' || inter == ')') {
    if (s.final == '0' || s.final == 'A' || s.final == 'B') charsets_.g[inter == '(' ? 0 : 1] = s.final;
    return;
  }
  if (inter == '#') {
    if (s.final == '8') {
      // DECALN: the screen full of E, the region the whole screen.
      top_ = 0;
      bottom_ = rows_ - 1;
      for (int r = 0; r < rows_; ++r) {
        VtCell* cells = Row(r);
        for (int c = 0; c < columns_; ++c) {
          cells[c] = VtCell{};
          cells[c].chars[0] = U'E';
        }
        WrappedFlag(r) = 0;
        UsedTo(r, columns_);
      }
      MoveTo(0, 0);
    }
    return;
  }
  if (inter != 0) return;
  switch (s.final) {
    case '7': SaveCursor(); break;
    case '8': RestoreCursor(); break;
    case 'D': Index(); break;
    case 'E':
      pendingWrap_ = false;
      column_ = 0;
      Index();
      break;
    case 'H': tabs_[static_cast<size_t>(column_)] = 1; break;
    case 'M': ReverseIndex(); break;
    case 'c': FullReset(); break;
    case '=': modes_.keypad = true; break;
    case '>': modes_.keypad = false; break;
    default: break;
  }
}

}  // namespace tl

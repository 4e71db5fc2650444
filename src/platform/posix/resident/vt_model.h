// The terminal model's state: the cells of the main and the alternate
// screen, the cursor and its pending wrap, the pen, the scroll region, the
// tab stops, the character sets, the saved cursor and the modes. It takes
// the parser's actions; every action keeps the cursor and the region on
// the screen, whatever numbers the output holds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/posix/resident/vt_parser.h"

namespace tl {

// A colour as the program gave it: its kind in the top byte, then an
// index or 0xRRGGBB.
constexpr uint32_t kColourDefault = 0;
constexpr uint32_t kColourAnsi = 1u << 24;     // SGR 30-37, 90-97 and the like: 0-15
constexpr uint32_t kColourPalette = 2u << 24;  // SGR 38;5;N: 0-255
constexpr uint32_t kColourRgb = 3u << 24;      // SGR 38;2;R;G;B
constexpr uint32_t ColourKind(uint32_t c) { return c & 0xFF000000u; }

// Cell attributes.
namespace vtattr {
constexpr uint16_t kBold = 1 << 0;
constexpr uint16_t kDim = 1 << 1;
constexpr uint16_t kItalic = 1 << 2;
constexpr int kUnderlineShift = 3;  // 3 bits: none, single, double, curly, dotted, dashed
constexpr uint16_t kUnderlineMask = 7 << kUnderlineShift;
constexpr uint16_t kBlink = 1 << 6;
constexpr uint16_t kReverse = 1 << 7;
constexpr uint16_t kConceal = 1 << 8;
constexpr uint16_t kStrike = 1 << 9;
constexpr uint16_t kOverline = 1 << 10;
}  // namespace vtattr

struct VtPen {
  uint16_t attrs = 0;
  uint32_t fg = kColourDefault, bg = kColourDefault, underline = kColourDefault;
  bool operator==(const VtPen&) const = default;
};

struct VtCell {
  // A character and what joins it into one cluster: combining marks,
  // variation selectors, joiners and the characters they join.
  static constexpr int kMaxChars = 7;
  // The most columns one cluster takes.
  static constexpr int kMaxWidth = 16;
  char32_t chars[kMaxChars] = {U' ', 0, 0, 0, 0, 0, 0};
  VtPen pen;
  // The columns of the cluster that starts here; 0 for the columns after
  // the first of one that takes more than one.
  uint8_t width = 1;
  bool operator==(const VtCell&) const = default;
};

// Where the model learns how many columns the terminal gives a cluster
// that terminals count differently (emoji with a variation selector or a
// skin tone, sequences joined by U+200D, pairs of regional indicators).
class VtWidthSource {
 public:
  // The columns of `cluster` (at most VtCell::kMaxChars characters), or
  // a number below 1 where it is not known.
  virtual int ClusterWidth(std::u32string_view cluster) = 0;

 protected:
  ~VtWidthSource() = default;
};

// Whether terminals may count `cluster` differently, so that its width is
// asked of a VtWidthSource.
bool VtClusterInDoubt(std::u32string_view cluster);
// Whether `c` goes on the cluster `cluster` rather than starting one.
bool VtContinuesCluster(std::u32string_view cluster, char32_t c);
// The same for a character of `width` columns as VtCharWidth counts them.
bool VtContinuesCluster(std::u32string_view cluster, char32_t c, int width);
// The columns of a cluster as the C library counts its characters, as a
// terminal that joins nothing shows it.
int VtFallbackWidth(std::u32string_view cluster);

struct VtCharsets {
  // 'B' ASCII, '0' DEC line drawing, 'A' British.
  char g[2] = {'B', 'B'};
  uint8_t shift = 0;  // 1 after SO: G1 is in use
  bool operator==(const VtCharsets&) const = default;
};

struct VtSavedCursor {
  bool set = false;
  int row = 0, column = 0;
  bool origin = false;
  VtPen pen;
  VtCharsets charsets;
  bool operator==(const VtSavedCursor&) const = default;
};

struct VtModes {
  bool insert = false;           // IRM
  bool newline = false;          // LNM
  bool cursorKeys = false;       // DECCKM
  bool reverseScreen = false;    // DECSCNM
  bool origin = false;           // DECOM
  bool autowrap = true;          // DECAWM
  bool cursorVisible = true;     // DECTCEM
  bool keypad = false;           // DECKPAM
  bool bracketedPaste = false;
  bool focusEvents = false;
  bool alternateScreen = false;
  uint8_t mouse = 0;             // bits: kMouseModes
  int cursorShape = 0;           // DECSCUSR 0-6
  bool operator==(const VtModes&) const = default;
};
// The mouse modes the model records, by bit.
constexpr int kMouseModes[] = {9, 1000, 1002, 1003, 1005, 1006, 1015};

class VtModel final : public VtActions {
 public:
  // `widths`, where given, is asked about clusters in doubt and must
  // outlive the model.
  VtModel(int rows, int columns, VtWidthSource* widths = nullptr);

  // A new size. On the main screen the lines are wrapped again at the new
  // width, lines joined by a wrap going on as one, and the rows that leave
  // or come back at the top go to or come from the lines scrolled off the
  // top; the alternate screen is cut or padded.
  void Resize(int rows, int columns);
  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  // A cell of the screen in use.
  const VtCell& At(int row, int column) const {
    const Screen& s = screen();
    const size_t line = static_cast<size_t>(s.order[static_cast<size_t>(row)]);
    if (column >= s.blankFrom[line]) return s.tail[line];
    return s.cells[line * static_cast<size_t>(columns_) + static_cast<size_t>(column)];
  }
  // The row went on into the next one by an automatic wrap.
  bool Wrapped(int row) const { return screen().wrapped[static_cast<size_t>(screen().order[static_cast<size_t>(row)])] != 0; }
  // The columns a wrapped row left blank at its end for a cluster that
  // did not fit there.
  int WrapPad(int row) const;
  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  bool PendingWrap() const { return pendingWrap_; }
  int Top() const { return top_; }
  int Bottom() const { return bottom_; }
  bool TabStop(int column) const { return tabs_[static_cast<size_t>(column)] != 0; }
  const VtPen& Pen() const { return pen_; }
  const VtCharsets& Charsets() const { return charsets_; }
  const VtSavedCursor& Saved() const { return saved_; }
  const VtModes& Modes() const { return modes_; }
  // The characters of the cluster in a cell (none for the columns after
  // the first of a wide one).
  static std::u32string_view Chars(const VtCell& cell);
  // The columns a cluster in doubt comes out in when it is written whole
  // with its first character at `column`: what the terminal gives it, at
  // most what is left of the row; 0 for a cluster not in doubt.
  int WrittenWidth(std::u32string_view cluster, int column) const;
  // Lines scrolled off the top of the main screen, oldest first.
  int HistoryLines() const { return static_cast<int>(history_.count); }

  void PrintAscii(std::string_view run) override;
  void Print(char32_t c) override;
  void Execute(uint8_t control) override;
  void Csi(const VtSequence& s) override;
  void Esc(const VtSequence& s) override;

 private:
  struct Screen {
    std::vector<VtCell> cells;
    // By line in `cells`: 0, or 1 and the columns left blank at the end of
    // a line that went on in the next for a cluster that did not fit.
    std::vector<uint8_t> wrapped;
    // By line: the columns written, up to the last one not erased since.
    std::vector<uint16_t> used;
    std::vector<int> order;        // the line in `cells` of each row
    // By line: the cells from this column on are all `tail` (a blank in
    // the background it was erased in), whatever `cells` holds there, so
    // that erasing the end of a line and scrolling a row in write nothing.
    std::vector<uint16_t> blankFrom;
    std::vector<VtCell> tail;
    // `count` lines, blank, and every cell of them in `cells`.
    void Lines(size_t count, size_t columns) {
      cells.assign(count * columns, VtCell{});
      wrapped.assign(count, 0);
      used.assign(count, 0);
      blankFrom.assign(count, static_cast<uint16_t>(columns));
      tail.assign(count, VtCell{});
    }
  };
  // Lines scrolled off the top of the main screen, kept for a resize to
  // bring back: a ring of lines of the main screen's `cells` beyond its
  // rows.
  struct History {
    std::vector<int> lines;  // oldest at `start`
    size_t start = 0, count = 0;
    // How many of the newest a taller screen takes back (lines that an
    // erase of the screen put there are kept but not taken back).
    size_t scrolled = 0;
    int Line(size_t i) const { return lines[(start + i) % lines.size()]; }
  };
  // The most cells and lines the history keeps (tmux keeps 2000 lines).
  static constexpr size_t kHistoryCells = 32 * 1024;
  static constexpr size_t kHistoryLines = 2000;
  size_t HistoryCapacity(int columns) const {
    return std::min(kHistoryCells / static_cast<size_t>(columns), kHistoryLines);
  }
  Screen& screen() { return screens_[modes_.alternateScreen ? 1 : 0]; }
  const Screen& screen() const { return screens_[modes_.alternateScreen ? 1 : 0]; }
  // A row's cells, every one of them written out, to be read or changed
  // in any way.
  VtCell* Row(int row) {
    Screen& s = screen();
    const size_t line = static_cast<size_t>(s.order[static_cast<size_t>(row)]);
    VtCell* cells = &s.cells[line * static_cast<size_t>(columns_)];
    if (s.blankFrom[line] < columns_) {
      std::fill(cells + s.blankFrom[line], cells + columns_, s.tail[line]);
      s.blankFrom[line] = static_cast<uint16_t>(columns_);
    }
    return cells;
  }
  // A row's cells for the caller to write every one of [from, to): only
  // the blanks before them are written out.
  VtCell* RowToWrite(int row, int from, int to) {
    Screen& s = screen();
    const size_t line = static_cast<size_t>(s.order[static_cast<size_t>(row)]);
    VtCell* cells = &s.cells[line * static_cast<size_t>(columns_)];
    uint16_t& blank = s.blankFrom[line];
    if (blank < to) {
      if (blank < from) std::fill(cells + blank, cells + from, s.tail[line]);
      blank = static_cast<uint16_t>(to);
    }
    return cells;
  }
  // Every line of a screen written out, for code that reads `cells`
  // directly.
  void WriteOut(Screen& s) const {
    for (size_t line = 0; line < s.blankFrom.size(); ++line) {
      VtCell* cells = &s.cells[line * static_cast<size_t>(columns_)];
      if (s.blankFrom[line] < columns_) std::fill(cells + s.blankFrom[line], cells + columns_, s.tail[line]);
      s.blankFrom[line] = static_cast<uint16_t>(columns_);
    }
  }
  void UsedTo(int row, int end) {
    uint16_t& used = screen().used[static_cast<size_t>(screen().order[static_cast<size_t>(row)])];
    used = std::max(used, static_cast<uint16_t>(end));
  }
  uint8_t& WrappedFlag(int row) { return screen().wrapped[static_cast<size_t>(screen().order[static_cast<size_t>(row)])]; }

  VtCell Blank() const;
  void Put(char32_t c, int width);
  // `c` of `width` columns as VtCharWidth counts them, put as a cluster of
  // its own, with the width the terminal gives it if it is in doubt.
  void PutAlone(char32_t c, int width);
  // Printable ASCII, as Put would put each of them with width 1, the
  // character sets and insert mode left out.
  void PutAscii(std::string_view run);
  void Combine(char32_t c);
  // The cluster at the last cell printed takes `c`, and the columns its
  // characters take now.
  void Join(char32_t c);
  void SetClusterWidth(int width);
  // Cells whose cluster is cut (by a move, a shift or an edge) made blank.
  void Repair(int row, const VtCell& blank);
  // A line of the main screen taken off the top into the history; the
  // line given back to be used for a new row.
  int PushHistory(int line, bool scrolled);
  void ClearHistory();
  // The main screen and its history at a new size; `row`, `column` and
  // `pending` are a cursor on it, moved with the text it is in.
  void Reflow(int rows, int columns, int& row, int& column, bool& pending);
  // Makes the cells [from, to) of a row safe to change alone: a wide
  // character cut by either edge is blanked whole.
  void Unsplit(int row, int from, int to);
  void EraseCells(int row, int from, int to);
  void EraseRows(int from, int to);
  void ScrollUp(int top, int bottom, int count);
  void ScrollDown(int top, int bottom, int count);
  void Index();
  void ReverseIndex();
  void MoveTo(int row, int column);  // absolute, clamped
  void InsertCells(int count);
  void DeleteCells(int count);
  void SetMode(int mode, bool on, bool dec);
  void Sgr(const VtSequence& s);
  void SaveCursor();
  void RestoreCursor();
  void ResetTabs(int from);
  void FullReset();
  void SwitchScreen(bool alternate, bool clear);

  VtWidthSource* widths_ = nullptr;
  int rows_ = 0, columns_ = 0;
  Screen screens_[2];
  History history_;
  std::vector<uint8_t> tabs_;
  int row_ = 0, column_ = 0;
  bool pendingWrap_ = false;
  int top_ = 0, bottom_ = 0;
  VtPen pen_;
  VtCharsets charsets_;
  VtSavedCursor saved_;
  VtModes modes_;
  // The character a repeat repeats: the last one printed, if nothing but
  // printing came after it.
  char32_t last_ = 0;
  int lastWidth_ = 0;
  // The cell the last character went to, while nothing but printing came
  // after it.
  int headRow_ = 0, headColumn_ = 0;
};

// Columns a character takes, as the C library counts them in the user's
// locale (or in C.UTF-8 where that locale is not UTF-8): 0 for one that
// combines with the character before it.
int VtCharWidth(char32_t c);

}  // namespace tl

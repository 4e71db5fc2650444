#include "platform/dos/dos_platform.h"

#include <algorithm>

#include "platform/dos/bios.h"
#include "platform/dos/runtime.h"

extern "C" {
// Set by the start-up code and the interrupt 24h handler.
extern uint16_t tl_psp_segment;
extern volatile uint16_t tl_critical_error;
void tl_int23_entry();
void tl_int24_entry();
}

uint16_t tl_psp_segment;
volatile uint16_t tl_critical_error;

namespace tl {
namespace {

constexpr uint16_t kBiosData = 0x0040;
constexpr uint16_t kCrtPort = 0x63;       // word: CRT controller port, B4h for monochrome
constexpr uint16_t kTimerTicks = 0x6C;    // dword
constexpr uint16_t kKeyboardFlags3 = 0x96;  // bit 4: enhanced keyboard
constexpr uint16_t kRegenLength = 0x4C;     // word: bytes of one display page
constexpr uint16_t kActivePage = 0x62;
constexpr uint16_t kRowsLess1 = 0x84;       // byte: rows of the text mode less 1 (EGA and later; 0 before)

// DOS keeps at most a path of this many bytes; the name gets a NUL.
constexpr size_t kMaxPath = 128;

uint16_t Offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uint32_t>(p)); }

// Code offset of an interrupt entry in the code segment.
uint16_t CodeOffset(void (*entry)()) { return static_cast<uint16_t>(reinterpret_cast<uint32_t>(entry)); }

// A NUL-terminated copy of a path for DOS; false when it does not fit or
// holds a NUL of its own.
bool AsciizPath(std::string_view path, char (&out)[kMaxPath]) {
  if (path.empty() || path.size() >= kMaxPath || path.find('\0') != std::string_view::npos) return false;
  std::copy(path.begin(), path.end(), out);
  out[path.size()] = 0;
  return true;
}

}  // namespace

DosPlatform::DosPlatform() {
  videoSegment_ = (dos::PeekByte(kBiosData, kCrtPort) == 0xB4) ? 0xB000 : 0xB800;
  drawSegment_ = videoSegment_;
  enhancedKeyboard_ = (dos::PeekByte(kBiosData, kKeyboardFlags3) & 0x10) != 0;
  lastTick_ = dos::PeekLong(kBiosData, kTimerTicks);
  displayType_ = ProbeDisplayType();
  // The cell array for the rows there are, the screen's saved copy of as
  // many, and on a CGA the record of what it shows: the heap grows by what
  // they take (block headers included) before any memory block is taken.
  roomRows_ = BiosRows();
  const auto cells = static_cast<uint32_t>(roomRows_) * kScreenColumns;
  dos::ExtendHeap(cells * 4 + (snow_ ? kScreenCells * 2 : 0) + 32);
  cells_ = new uint16_t[cells];
  std::fill_n(cells_, cells, MakeCell(' ', 0x07));
  if (snow_) shown_ = new uint16_t[kScreenCells];
  // Ctrl+C and Ctrl+Break do nothing; DOS puts the vector back when the
  // process ends.
  dos::SetVector(0x23, dos::CodeSegment(), CodeOffset(tl_int23_entry));
}

bool DosPlatform::Finish(bool carry, uint16_t ax) {
  if (tl_critical_error != 0) {
    lastError_ = static_cast<int16_t>(tl_critical_error);
    tl_critical_error = 0;
    return false;
  }
  lastError_ = carry ? static_cast<int16_t>(ax) : 0;
  return !carry;
}

int16_t DosPlatform::OpenRead(std::string_view path) {
  char name[kMaxPath];
  if (!AsciizPath(path, name)) {
    lastError_ = 2;  // file not found
    return -1;
  }
  dos::Regs r;
  r.ax = 0x3D00;  // open, read access, compatibility sharing
  r.dx = Offset(name);
  tl_critical_error = 0;
  dos::Int21(r);
  if (!Finish(r.carry, r.ax)) return -1;
  return static_cast<int16_t>(r.ax);
}

int16_t DosPlatform::CreateFile(std::string_view path) {
  char name[kMaxPath];
  if (!AsciizPath(path, name)) {
    lastError_ = 3;  // path not found
    return -1;
  }
  dos::Regs r;
  r.ax = 0x3C00;
  r.cx = 0x20;  // archive attribute
  r.dx = Offset(name);
  tl_critical_error = 0;
  dos::Int21(r);
  if (!Finish(r.carry, r.ax)) return -1;
  return static_cast<int16_t>(r.ax);
}

int32_t DosPlatform::ReadFile(int16_t handle, uint8_t* buffer, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    auto piece = static_cast<uint16_t>(std::min<int32_t>(count - done, 0x8000));
    dos::Regs r;
    r.ax = 0x3F00;
    r.bx = static_cast<uint16_t>(handle);
    r.cx = piece;
    r.dx = Offset(buffer + done);
    tl_critical_error = 0;
    dos::Int21(r);
    if (!Finish(r.carry, r.ax)) return done > 0 ? done : -1;
    done += r.ax;
    if (r.ax < piece) break;
  }
  return done;
}

int32_t DosPlatform::WriteFile(int16_t handle, const uint8_t* buffer, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    auto piece = static_cast<uint16_t>(std::min<int32_t>(count - done, 0x8000));
    dos::Regs r;
    r.ax = 0x4000;
    r.bx = static_cast<uint16_t>(handle);
    r.cx = piece;
    r.dx = Offset(buffer + done);
    tl_critical_error = 0;
    dos::Int21(r);
    // What went before counts: the caller retries the rest.
    if (!Finish(r.carry, r.ax)) return done > 0 ? done : -1;
    done += r.ax;
    if (r.ax < piece) break;
  }
  return done;
}

bool DosPlatform::SeekFile(int16_t handle, int32_t offset) {
  if (offset < 0) {
    lastError_ = 25;  // seek error
    return false;
  }
  dos::Regs r;
  r.ax = 0x4200;
  r.bx = static_cast<uint16_t>(handle);
  r.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
  r.dx = static_cast<uint16_t>(offset);
  tl_critical_error = 0;
  dos::Int21(r);
  return Finish(r.carry, r.ax);
}

int32_t DosPlatform::FileLength(int16_t handle) {
  dos::Regs here;
  here.ax = 0x4201;  // from the current position: where it is now
  here.bx = static_cast<uint16_t>(handle);
  tl_critical_error = 0;
  dos::Int21(here);
  if (!Finish(here.carry, here.ax)) return -1;
  dos::Regs end;
  end.ax = 0x4202;
  end.bx = static_cast<uint16_t>(handle);
  dos::Int21(end);
  if (!Finish(end.carry, end.ax)) return -1;
  int32_t length = static_cast<int32_t>((static_cast<uint32_t>(end.dx) << 16) | end.ax);
  dos::Regs back;
  back.ax = 0x4200;
  back.bx = static_cast<uint16_t>(handle);
  back.cx = here.dx;
  back.dx = here.ax;
  dos::Int21(back);
  if (!Finish(back.carry, back.ax)) return -1;
  return length;
}

bool DosPlatform::CloseFile(int16_t handle) {
  dos::Regs r;
  r.ax = 0x3E00;
  r.bx = static_cast<uint16_t>(handle);
  tl_critical_error = 0;
  dos::Int21(r);
  return Finish(r.carry, r.ax);
}

void DosPlatform::WriteConsole(std::string_view text) {
  // Lines end with CR LF on DOS.
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t stop = lf == std::string_view::npos ? text.size() : lf;
    if (stop > start) dos::WriteHandle(1, text.data() + start, static_cast<uint16_t>(stop - start));
    if (lf == std::string_view::npos) break;
    dos::WriteHandle(1, "\r\n", 2);
    start = lf + 1;
  }
}

std::string DosPlatform::ProgramPath() {
  // DOS 3 and later put the program's full path after the environment.
  dos::Regs version;
  version.ax = 0x3000;
  dos::Int21(version);
  if ((version.ax & 0xFF) < 3) return std::string();
  uint16_t env = dos::PeekWord(tl_psp_segment, 0x2C);
  uint16_t at = 0;
  // Skip the strings up to the empty one that ends them.
  while (at < 0x8000 && dos::PeekByte(env, at) != 0) {
    while (at < 0x8000 && dos::PeekByte(env, at) != 0) ++at;
    ++at;
  }
  ++at;
  at = static_cast<uint16_t>(at + 2);  // the count of strings that follow
  std::string path;
  for (uint16_t i = 0; i < kMaxPath; ++i) {
    uint8_t c = dos::PeekByte(env, static_cast<uint16_t>(at + i));
    if (c == 0) break;
    path.push_back(static_cast<char>(c));
  }
  return path;
}

std::string DosPlatform::CommandTail() {
  uint8_t length = std::min<uint8_t>(dos::PeekByte(tl_psp_segment, 0x80), 127);
  std::string tail;
  for (uint16_t i = 0; i < length; ++i) {
    uint8_t c = dos::PeekByte(tl_psp_segment, static_cast<uint16_t>(0x81 + i));
    if (c == '\r') break;
    tail.push_back(static_cast<char>(c));
  }
  return tail;
}

uint16_t DosPlatform::ActivePageSegment() {
  const uint8_t page = dos::PeekByte(kBiosData, kActivePage);
  const uint16_t regenBytes = dos::PeekWord(kBiosData, kRegenLength);
  return static_cast<uint16_t>(videoSegment_ + page * (regenBytes / 16));
}

void DosPlatform::ReadVideo() {
  // The screen that was there is the active display page's; the program
  // itself draws on the first page.
  const uint16_t segment = ActivePageSegment();
  const auto bytes = static_cast<uint16_t>(CellCount() * 2);
  dos::CopyFromFar(cells_, segment, 0, bytes);
  if (shown_ != nullptr && CellCount() <= kScreenCells) std::copy_n(cells_, CellCount(), shown_);
  shownValid_ = segment == drawSegment_;
}

int16_t DosPlatform::BiosRows() {
  // Older adapters leave the byte at 0; a mode of 43 or 50 rows sets it.
  const int rows = dos::PeekByte(kBiosData, kRowsLess1) + 1;
  return static_cast<int16_t>(rows > kScreenRows && rows <= kMaxRows ? rows : kScreenRows);
}

int16_t DosPlatform::ScreenRows() { return std::min(BiosRows(), roomRows_); }

void DosPlatform::SetScreenSize(int16_t rows, int16_t) {
  const int16_t old = rows_;
  rows_ = static_cast<int16_t>(rows >= 1 && rows <= roomRows_ ? rows : std::min<int16_t>(kScreenRows, roomRows_));
  // Rows that come new hold nothing yet; the record of video memory is
  // made anew.
  if (rows_ > old) std::fill(cells_ + old * kScreenColumns, cells_ + CellCount(), MakeCell(' ', 0x07));
  shownValid_ = false;
}

uint16_t* DosPlatform::VideoCells() {
  // Outside the program's own screen, video memory is the picture.
  if (!fullScreen_) ReadVideo();
  return cells_;
}

void DosPlatform::Flush() {
  // Others write to video memory too (DOS echoing ^C, output to CON, the
  // program under a pop-up): each cell is compared with what is there.
  // Reading the memory of a CGA shows snow, so there the comparison is
  // with a record of what the program wrote, made anew for each screen it
  // takes over (a CGA has 25 rows).
  const bool record = shown_ != nullptr && CellCount() <= kScreenCells;
  if (record && !shownValid_) {
    dos::CopyFromFar(shown_, drawSegment_, 0, static_cast<uint16_t>(CellCount() * 2));
    shownValid_ = true;
  }
  for (uint16_t i = 0; i < CellCount(); ++i) {
    const auto at = static_cast<uint16_t>(i * 2);
    if (record ? cells_[i] == shown_[i] : (!snow_ && cells_[i] == dos::PeekWord(drawSegment_, at))) continue;
    if (snow_) {
      // A CGA shows snow when its memory is written outside the retrace.
      while (dos::InPort(0x3DA) & 1) {
      }
      dos::DisableInterrupts();
      while ((dos::InPort(0x3DA) & 1) == 0) {
      }
      dos::PokeWord(drawSegment_, at, cells_[i]);
      dos::EnableInterrupts();
    } else {
      dos::PokeWord(drawSegment_, at, cells_[i]);
    }
    if (record) shown_[i] = cells_[i];
  }
  lastTick_ = dos::PeekLong(kBiosData, kTimerTicks);
}

void DosPlatform::ScreenSaved() {
  // From here on the array is the picture, on the page that is shown.
  fullScreen_ = true;
  shownValid_ = false;
  drawSegment_ = ActivePageSegment();
}

void DosPlatform::ScreenRestored() {
  // The old screen goes back to the page it came from.
  const uint16_t segment = ActivePageSegment();
  if (segment == drawSegment_) {
    Flush();
  } else {
    dos::CopyToFar(segment, 0, cells_, static_cast<uint16_t>(CellCount() * 2));
    shownValid_ = false;
  }
  fullScreen_ = false;
}

CursorState DosPlatform::GetCursor() {
  dos::Regs r;
  r.ax = 0x0300;
  r.bx = static_cast<uint16_t>(dos::PeekByte(kBiosData, kActivePage) << 8);
  dos::Int10(r);
  return CursorState{r.cx, r.dx};
}

void DosPlatform::SetCursorPosition(uint16_t position) {
  dos::Regs r;
  r.ax = 0x0200;
  r.bx = static_cast<uint16_t>(dos::PeekByte(kBiosData, kActivePage) << 8);
  r.dx = position;
  dos::Int10(r);
}

void DosPlatform::SetCursorShape(uint16_t shape) {
  dos::Regs r;
  r.ax = 0x0100;
  r.cx = shape;
  dos::Int10(r);
}

void DosPlatform::Beep() {
  dos::Regs r;
  r.ax = 0x0E07;  // the bell through the teletype service
  r.bx = 0;
  dos::Int10(r);
}

int16_t DosPlatform::DisplayType() {
  if (displayType_ == 0) displayType_ = ProbeDisplayType();
  return displayType_;
}

int16_t DosPlatform::ProbeDisplayType() {
  const bool mono = dos::PeekByte(kBiosData, kCrtPort) == 0xB4;
  // The EGA information service decides snow avoidance for the writes of
  // text: a colour screen that no EGA or VGA answers for is a CGA.
  {
    dos::Regs ega;
    ega.ax = 0x1200;
    ega.bx = 0x0010;
    dos::Int10(ega);
    snow_ = !mono && (ega.bx & 0xFF) == 0x10;
  }
  if (mono) {
    // A Hercules card toggles the vertical retrace bit of its status port.
    uint8_t first = dos::InPort(0x3BA) & 0x80;
    for (uint16_t i = 0; i < 0x8000; ++i) {
      if ((dos::InPort(0x3BA) & 0x80) != first) {
        snow_ = false;
        return 2;
      }
    }
  }
  dos::Regs combo;
  combo.ax = 0x1A00;
  dos::Int10(combo);
  if ((combo.ax & 0xFF) == 0x1A) {
    uint8_t d = static_cast<uint8_t>(combo.bx & 0xFF);
    if (d == 7) return mono ? 6 : 11;
    if (d == 8) return mono ? 6 : 7;
  }
  dos::Regs ega;
  ega.ax = 0x1200;
  ega.bx = 0x0010;
  dos::Int10(ega);
  if ((ega.bx & 0xFF) != 0x10) {
    const bool colourMode = (ega.bx >> 8) == 0;
    if ((ega.cx & 0x06) == 0x06) {
      if (colourMode) return 10;
    } else {
      return colourMode ? 5 : 4;
    }
  }
  if (mono) return 1;
  dos::Regs again;
  again.ax = 0x1A00;
  dos::Int10(again);
  if ((again.ax & 0xFF) == 0) {
    snow_ = true;
    return 3;
  }
  return (again.bx & 0xFF) == 0x0B ? 8 : 9;
}

KeyCode DosPlatform::ReadKey() {
  // A long operation polls here between lines: show its progress once per
  // timer tick.
  if (fullScreen_ && dos::PeekLong(kBiosData, kTimerTicks) != lastTick_) Flush();
  dos::Regs check;
  check.ax = enhancedKeyboard_ ? 0x1100 : 0x0100;
  dos::Int16(check);
  if (check.zero) return 0;
  dos::Regs take;
  take.ax = enhancedKeyboard_ ? 0x1000 : 0x0000;
  dos::Int16(take);
  auto ch = static_cast<uint8_t>(take.ax & 0xFF);
  auto scan = static_cast<uint8_t>(take.ax >> 8);
  // The grey cursor keys come with E0h and their scan code; the character
  // 224 typed on the keypad comes with scan code 0.
  if (ch == 0 || (ch == 0xE0 && scan != 0)) return static_cast<KeyCode>(-scan);
  return static_cast<KeyCode>(ch);
}

void DosPlatform::WaitForInput() {
  if (fullScreen_) Flush();
  dos::Int28();
}

int16_t DosPlatform::AllocateBlock(uint32_t bytes) {
  if (bytes == 0 || bytes > 0xFFFF || blockCount_ >= kMaxBlocks) return -1;
  dos::Regs r;
  r.ax = 0x4800;
  r.bx = static_cast<uint16_t>((bytes + 15) / 16);
  dos::Int21(r);
  if (r.carry) return -1;
  const uint16_t segment = r.ax;
  // Zero-filled, as every block starts.
  uint32_t dst = 0;
  uint32_t count = bytes;
  asm volatile("pushw %%es\n\tmovw %w3, %%es\n\txorb %%al, %%al\n\trep stosb\n\tpopw %%es"
               : "+D"(dst), "+c"(count)
               : "a"(0), "r"(segment)
               : "memory");
  blockSegments_[static_cast<size_t>(blockCount_)] = segment;
  blockSizes_[static_cast<size_t>(blockCount_)] = bytes;
  return blockCount_++;
}

bool DosPlatform::BlockRange(int16_t block, uint16_t offset, uint16_t count) const {
  return block >= 0 && block < blockCount_ &&
         static_cast<uint32_t>(offset) + count <= blockSizes_[static_cast<size_t>(block)];
}

void DosPlatform::ReadBlock(int16_t block, uint16_t offset, uint8_t* to, uint16_t count) {
  if (BlockRange(block, offset, count)) dos::CopyFromFar(to, blockSegments_[static_cast<size_t>(block)], offset, count);
}

void DosPlatform::WriteBlock(int16_t block, uint16_t offset, const uint8_t* from, uint16_t count) {
  if (BlockRange(block, offset, count)) dos::CopyToFar(blockSegments_[static_cast<size_t>(block)], offset, from, count);
}

int32_t DosPlatform::ReadFileToBlock(int16_t handle, int16_t block, uint16_t offset, uint16_t count) {
  if (!BlockRange(block, offset, count)) {
    lastError_ = 9;  // invalid memory block
    return -1;
  }
  // DOS reads into DS:DX: DS is the block while the call runs.
  const uint16_t segment = blockSegments_[static_cast<size_t>(block)];
  int32_t done = 0;
  while (done < count) {
    auto piece = static_cast<uint16_t>(std::min<int32_t>(count - done, 0x8000));
    uint16_t ax = 0x3F00;
    uint16_t bx = static_cast<uint16_t>(handle);
    uint16_t cx = piece;
    auto dx = static_cast<uint16_t>(offset + done);
    bool carry;
    tl_critical_error = 0;
    asm volatile("pushw %%ds\n\tmovw %w5, %%ds\n\tint $0x21\n\tpopw %%ds"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "=@ccc"(carry)
                 : "r"(segment)
                 : "memory");
    if (!Finish(carry, ax)) return done > 0 ? done : -1;
    done += ax;
    if (ax < piece) break;
  }
  return done;
}

uint32_t DosPlatform::BlockMemoryFree() {
  // Asking for everything fails and tells the largest block there is.
  dos::Regs r;
  r.ax = 0x4800;
  r.bx = 0xFFFF;
  dos::Int21(r);
  return r.carry ? static_cast<uint32_t>(r.bx) * 16 : 0xFFFF0;
}

void DosPlatform::HookCriticalError() {
  if (hooked_) return;
  dos::GetVector(0x24, oldInt24Segment_, oldInt24Offset_);
  dos::SetVector(0x24, dos::CodeSegment(), CodeOffset(tl_int24_entry));
  hooked_ = true;
}

void DosPlatform::UnhookCriticalError() {
  if (!hooked_) return;
  dos::SetVector(0x24, oldInt24Segment_, oldInt24Offset_);
  hooked_ = false;
}

}  // namespace tl

#include "platform/dos/dos_resident.h"

#include <algorithm>
#include <cstddef>

#include "platform/dos/bios.h"
#include "platform/dos/runtime.h"

extern "C" {
extern uint16_t tl_psp_segment;
extern volatile uint16_t tl_critical_error;
// In the code segment: the hooks' state and the signature.
extern uint8_t tl_hook_state[];
extern uint8_t tl_signature[];
void tl_hook_08();
void tl_hook_09();
void tl_hook_10();
void tl_hook_13();
void tl_hook_14();
void tl_hook_16();
void tl_hook_17();
void tl_hook_21();
void tl_hook_25();
void tl_hook_26();
void tl_hook_28();
void tl_int1b_entry();
void tl_int23_entry();
void tl_int24_entry();
[[noreturn]] void tl_popup_abort();
void tl_popup_run();
void tl_popup_finish();
}

namespace tl {
namespace {

// The hooks' state in the code segment, as resident.S lays it out.
struct HookState {
  uint16_t old[11][2];  // offset, segment; in the order of kHooked
  uint8_t hotScan;
  uint8_t hotMask;
  uint16_t request;
  uint16_t biosBusy;
  uint8_t timerMark;
  uint8_t poppedMark;
  uint8_t resident;
  uint8_t removed;
  uint16_t inDos[2];
  uint16_t critical[2];
  uint16_t stackTop[2];  // a 32-bit ESP, low word first
  uint16_t savedEsp[2];
  uint16_t savedSs;
  uint16_t releaseCount;
  uint16_t releaseList[16];
};
static_assert(offsetof(HookState, hotScan) == 44);
static_assert(offsetof(HookState, inDos) == 54);
static_assert(offsetof(HookState, stackTop) == 62);
static_assert(offsetof(HookState, releaseCount) == 72);
static_assert(offsetof(HookState, releaseList) == 74);
static_assert(sizeof(HookState) == 106);

// The interrupts hooked, in the order of hooking; their saved handlers
// are in the same order.
struct Hook {
  uint8_t number;
  void (*entry)();
};
constexpr Hook kHooked[11] = {
    {0x08, tl_hook_08}, {0x10, tl_hook_10}, {0x13, tl_hook_13}, {0x14, tl_hook_14},
    {0x16, tl_hook_16}, {0x17, tl_hook_17}, {0x21, tl_hook_21}, {0x25, tl_hook_25},
    {0x26, tl_hook_26}, {0x28, tl_hook_28}, {0x09, tl_hook_09},
};
// The order in which a removal checks and puts them back.
constexpr uint8_t kRemovalOrder[11] = {10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// The signature: a length byte and up to 128 bytes of the identification
// text, the first two inverted, so that the text itself elsewhere in
// memory never matches.
constexpr size_t kSignatureBytes = 128;

constexpr uint16_t kBiosData = 0x0040;

DosResidentEngine* running = nullptr;

uint16_t Offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uint32_t>(p)); }
uint16_t CodeOffset(void (*entry)()) { return static_cast<uint16_t>(reinterpret_cast<uint32_t>(entry)); }

// The state of the copy whose code segment is `cs`.
HookState ReadState(uint16_t cs) {
  HookState s;
  dos::CopyFromFar(&s, cs, Offset(tl_hook_state), sizeof(s));
  return s;
}

void WriteState(uint16_t cs, const HookState& s) {
  dos::DisableInterrupts();
  dos::CopyToFar(cs, Offset(tl_hook_state), &s, sizeof(s));
  dos::EnableInterrupts();
}

std::array<uint8_t, kSignatureBytes + 1> Signature(std::string_view text) {
  std::array<uint8_t, kSignatureBytes + 1> sig{};
  const size_t n = std::min(text.size(), kSignatureBytes);
  sig[0] = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i) sig[i + 1] = static_cast<uint8_t>(text[i]);
  sig[1] = static_cast<uint8_t>(~sig[1]);
  sig[2] = static_cast<uint8_t>(~sig[2]);
  return sig;
}

bool SignatureAt(uint16_t cs, const std::array<uint8_t, kSignatureBytes + 1>& sig) {
  const uint16_t at = Offset(tl_signature);
  for (uint16_t i = 0; i <= sig[0]; ++i) {
    if (dos::PeekByte(cs, static_cast<uint16_t>(at + i)) != sig[i]) return false;
  }
  return true;
}

void InvertSignature(uint16_t cs) {
  const uint16_t at = Offset(tl_signature);
  for (uint16_t i = 1; i <= 2; ++i) {
    const auto where = static_cast<uint16_t>(at + i);
    dos::PokeByte(cs, where, static_cast<uint8_t>(~dos::PeekByte(cs, where)));
  }
}

// The code segment lies 10h paragraphs after the PSP, the data segment
// after the code.
uint16_t DataDistance() { return static_cast<uint16_t>(dos::DataSegment() - dos::CodeSegment()); }

uint16_t CurrentPsp() {
  dos::Regs r;
  r.ax = 0x5100;
  dos::Int21(r);
  return r.bx;
}

void SetPsp(uint16_t psp) {
  dos::Regs r;
  r.ax = 0x5000;
  r.bx = psp;
  dos::Int21(r);
}

// Calls f(mcb) for each block of the DOS memory chain, first to last,
// until it answers false.
template <typename F>
void ForEachBlock(F f) {
  uint16_t es, bx;
  dos::Int21EsBx(0x5200, es, bx);
  uint16_t mcb = dos::PeekWord(es, static_cast<uint16_t>(bx - 2));
  for (int guard = 0; guard < 4096; ++guard) {
    const uint8_t kind = dos::PeekByte(mcb, 0);
    if (kind != 'M' && kind != 'Z') return;
    if (!f(mcb)) return;
    if (kind == 'Z') return;
    mcb = static_cast<uint16_t>(mcb + 1 + dos::PeekWord(mcb, 3));
  }
}

// The blocks the process owns, its environment and its program among them.
int OwnedBlocks(uint16_t psp, uint16_t* list, int max) {
  int n = 0;
  ForEachBlock([&](uint16_t mcb) {
    if (dos::PeekWord(mcb, 1) == psp && n < max) list[n++] = static_cast<uint16_t>(mcb + 1);
    return true;
  });
  return n;
}

void BiosVideo(dos::Regs& r) { dos::Int10(r); }

}  // namespace

DosResidentEngine::DosResidentEngine() {
  dos::Regs v;
  v.ax = 0x3000;
  dos::Int21(v);
  dosMajor_ = static_cast<uint8_t>(v.ax & 0xFF);
  dosMinor_ = static_cast<uint8_t>(v.ax >> 8);
}

ResidentHandle DosResidentEngine::FindResidentCopy(std::string_view identText) {
  const auto sig = Signature(identText);
  const uint16_t sigEnd = static_cast<uint16_t>(Offset(tl_signature) + sig.size());
  ResidentHandle found = 0;
  ForEachBlock([&](uint16_t mcb) {
    const uint16_t psp = static_cast<uint16_t>(mcb + 1);
    // A program block: owned by the PSP that starts it, long enough to
    // hold a signature where this program keeps its own.
    if (dos::PeekWord(mcb, 1) != psp || psp == tl_psp_segment) return true;
    if (dos::PeekWord(mcb, 3) < 0x10 + sigEnd / 16 + 1) return true;
    const auto cs = static_cast<uint16_t>(psp + 0x10);
    if (!SignatureAt(cs, sig)) return true;
    found = static_cast<ResidentHandle>(static_cast<uint16_t>(cs + DataDistance()));
    return false;
  });
  return found;
}

ArmResult DosResidentEngine::ArmPopUp(HotKey hotKey, std::string_view identText) {
  if (armed_) {
    lastError_ = 112;
    return ArmResult::kAlreadyArmed;
  }
  if (FindResidentCopy(identText) != 0) {
    lastError_ = 111;
    return ArmResult::kAlreadyResident;
  }
  const uint16_t cs = dos::CodeSegment();
  HookState s = ReadState(cs);
  s.hotScan = static_cast<uint8_t>(hotKey & 0xFF);
  s.hotMask = static_cast<uint8_t>((hotKey >> 8) & 0x0F);
  s.request = 0;
  s.biosBusy = 0;
  s.timerMark = s.poppedMark = s.resident = s.removed = 0;
  uint16_t es, bx;
  dos::Int21EsBx(0x3400, es, bx);
  s.inDos[0] = bx;
  s.inDos[1] = es;
  s.critical[1] = es;
  if (dosMajor_ > 3 || (dosMajor_ == 3 && dosMinor_ >= 10)) {
    s.critical[0] = static_cast<uint16_t>(bx - 1);
  } else {
    // Older versions test the flag just before they call the idle
    // interrupt: a compare of a byte at a direct address (80h 3Eh),
    // seven bytes before INT 28h (CDh 28h).
    s.critical[0] = 0;
    for (uint32_t at = 7; at + 1 < 0x10000; ++at) {
      const auto i = static_cast<uint16_t>(at);
      if (dos::PeekByte(es, i) == 0xCD && dos::PeekByte(es, static_cast<uint16_t>(i + 1)) == 0x28 &&
          dos::PeekByte(es, static_cast<uint16_t>(i - 7)) == 0x80 &&
          dos::PeekByte(es, static_cast<uint16_t>(i - 6)) == 0x3E) {
        s.critical[0] = dos::PeekWord(es, static_cast<uint16_t>(i - 5));
        break;
      }
    }
  }
  for (size_t k = 0; k < 11; ++k) dos::GetVector(kHooked[k].number, s.old[k][1], s.old[k][0]);
  WriteState(cs, s);
  for (size_t k = 0; k < 11; ++k) dos::SetVector(kHooked[k].number, cs, CodeOffset(kHooked[k].entry));
  armed_ = true;
  lastError_ = 0;
  return ArmResult::kArmed;
}

int DosResidentEngine::GoResident(std::string_view identText, const PopUpEntry& entry) {
  entry_ = entry;
  running = this;
  const uint16_t cs = dos::CodeSegment();
  const auto sig = Signature(identText);
  dos::CopyToFar(cs, Offset(tl_signature), sig.data(), static_cast<uint32_t>(sig.size()));
  // Each pop-up runs on the program's stack below the frames of this
  // call, which stay: the program object lives in one of them.
  uint32_t esp;
  asm volatile("movl %%esp, %0" : "=r"(esp));
  HookState s = ReadState(cs);
  const uint32_t top = (esp - 64) & ~3u;
  s.stackTop[0] = static_cast<uint16_t>(top);
  s.stackTop[1] = static_cast<uint16_t>(top >> 16);
  s.resident = 1;
  WriteState(cs, s);
  const uint16_t paragraphs = dos::ResidentParagraphs();
  uint16_t ax = 0x3100;  // keep the program, exit code 0
  asm volatile("int $0x21" : "+a"(ax) : "d"(paragraphs) : "memory", "cc");
  // DOS did not keep the program.
  s = ReadState(cs);
  s.resident = 0;
  WriteState(cs, s);
  return 255;
}

int16_t DosResidentEngine::RemoveResident(ResidentHandle handle, std::string_view identText) {
  (void)identText;
  const bool self = handle == 0;
  const uint16_t cs = self ? dos::CodeSegment() : static_cast<uint16_t>(static_cast<uint16_t>(handle) - DataDistance());
  HookState s = ReadState(cs);
  // Another program hooked in after the copy: nothing may change.
  for (uint8_t k : kRemovalOrder) {
    uint16_t segment, offset;
    dos::GetVector(kHooked[k].number, segment, offset);
    if (segment != cs || offset != CodeOffset(kHooked[k].entry)) return 0;
  }
  // The saved handlers stay where they are: a program that waits in the
  // keyboard hook goes on to the previous handler from there.
  dos::DisableInterrupts();
  for (uint8_t k : kRemovalOrder) dos::SetVector(kHooked[k].number, s.old[k][1], s.old[k][0]);
  s.request = 0;
  s.removed = 1;
  WriteState(cs, s);
  dos::EnableInterrupts();
  // The copy is never found again.
  InvertSignature(cs);
  const auto psp = static_cast<uint16_t>(cs - 0x10);
  if (self) {
    // This copy's memory goes back to DOS once its pop-down is complete.
    armed_ = false;
    removedSelf_ = true;
    return -1;
  }
  uint16_t blocks[16];
  const int n = OwnedBlocks(psp, blocks, 16);
  const uint16_t current = CurrentPsp();
  SetPsp(psp);
  bool freed = true;
  for (int i = 0; i < n; ++i) freed = dos::FreeBlock(blocks[i]) && freed;
  SetPsp(current);
  return freed ? -1 : 0;
}

uint16_t DosResidentEngine::SelectedEnvironment() {
  uint16_t psp = (selector_ & 2) ? foregroundPsp_ : tl_psp_segment;
  if (psp == 0) return 0;
  if (selector_ & 1) {
    psp = dos::PeekWord(psp, 0x16);
    if (psp == 0) return 0;
  }
  uint16_t env = dos::PeekWord(psp, 0x2C);
  const bool rootShell = dos::PeekWord(psp, 0x16) == psp;
  if (rootShell && (dosMajor_ < 3 || (dosMajor_ == 3 && dosMinor_ < 30))) {
    uint16_t at = 0x0C05;
    if (dosMajor_ < 3) {
      at = 0x0B1C;
    } else if (dosMinor_ < 10) {
      at = 0x0B69;
    } else if (dosMinor_ == 10) {
      at = 0x0BD3;
    }
    env = dos::PeekWord(psp, at);
  }
  if (env == 0 || dos::PeekWord(static_cast<uint16_t>(env - 1), 1) != psp) {
    lastError_ = 102;
    return 0;
  }
  return env;
}

std::string DosResidentEngine::GetEnvironmentValue(std::string_view name) {
  const uint16_t env = SelectedEnvironment();
  if (env == 0) return {};
  const uint32_t size = std::min<uint32_t>(dos::PeekWord(static_cast<uint16_t>(env - 1), 3) * 16u, 0x8000);
  // One string at a time, up to its NUL: NAME=value.
  char text[256];
  uint32_t at = 0;
  while (at < size) {
    size_t n = 0;
    uint8_t c;
    while (at < size && (c = dos::PeekByte(env, static_cast<uint16_t>(at++))) != 0) {
      if (n < sizeof(text)) text[n++] = static_cast<char>(c);
    }
    if (n == 0) break;  // the empty string ends the block
    const std::string_view entry(text, n);
    if (entry.size() > name.size() && entry[name.size()] == '=' && entry.substr(0, name.size()) == name) {
      return std::string(entry.substr(name.size() + 1));
    }
  }
  return {};
}

bool DosResidentEngine::SaveForeground() {
  dos::Regs mode;
  mode.ax = 0x0F00;
  BiosVideo(mode);
  videoMode_ = static_cast<uint8_t>(mode.ax & 0x7F);
  const uint8_t columns = static_cast<uint8_t>(mode.ax >> 8);
  videoPage_ = static_cast<uint8_t>(mode.bx >> 8);
  // EGA and later keep the rows less one; older adapters have 25.
  const uint8_t rows = dos::PeekByte(kBiosData, 0x84);
  const bool text80 = videoMode_ == 2 || videoMode_ == 3 || videoMode_ == 7;
  if (!text80 || columns != 80 || (rows != 0 && rows != 24)) return false;
  // The program keeps the screen of the page shown and draws on that page;
  // the cursor's shape and place are put back here as well, since a pop-up
  // that fails ends without the program's own exit path.
  dos::Regs cursor;
  cursor.ax = 0x0300;
  cursor.bx = static_cast<uint16_t>(videoPage_ << 8);
  BiosVideo(cursor);
  cursorShape_ = cursor.cx;
  cursorPosition_ = cursor.dx;
  return true;
}

void DosResidentEngine::RestoreForeground() {
  dos::Regs shape;
  shape.ax = 0x0100;
  shape.cx = cursorShape_;
  BiosVideo(shape);
  dos::Regs place;
  place.ax = 0x0200;
  place.bx = static_cast<uint16_t>(videoPage_ << 8);
  place.dx = cursorPosition_;
  BiosVideo(place);
}

void DosResidentEngine::RunPopUp() {
  running_ = true;
  poppedDown_ = aborted_ = false;
  foregroundPsp_ = CurrentPsp();
  dos::Int21EsBx(0x2F00, dtaSegment_, dtaOffset_);
  {
    // Function 59h loses DS, DX, SI and BP.
    uint16_t ax = 0x5900, bx = 0, cx = 0, di = 0, es = 0;
    asm volatile(
        "pushl %%ebp\n\tpushw %%ds\n\tpushw %%es\n\tint $0x21\n\tmovw %%es, %%dx\n\tpopw %%es\n\tpopw %%ds\n\tpopl %%ebp"
        : "+a"(ax), "+b"(bx), "+c"(cx), "+D"(di), "=d"(es)
        :
        : "si", "memory", "cc");
    extendedError_ = {ax, bx, cx, 0, 0, di, 0, es, 0, 0, foregroundPsp_};
  }
  SetPsp(tl_psp_segment);
  dos::Int21DsDx(0x1A00, tl_psp_segment, 0x80);
  constexpr uint8_t kBreak[3] = {0x1B, 0x23, 0x24};
  void (*const ours[3])() = {tl_int1b_entry, tl_int23_entry, tl_int24_entry};
  for (size_t i = 0; i < 3; ++i) {
    dos::GetVector(kBreak[i], breakVectors_[2 * i + 1], breakVectors_[2 * i]);
    dos::SetVector(kBreak[i], dos::CodeSegment(), CodeOffset(ours[i]));
  }
  skipped_ = !SaveForeground();
  if (skipped_) {
    // A screen the viewer cannot draw on: a beep, and no pop-up.
    dos::Regs bell;
    bell.ax = 0x0E07;
    BiosVideo(bell);
    return;
  }
  dos::SetFailHandler([](const char* text) { running->AbortPopUp(text); });
  entry_.PopUp();
}

void DosResidentEngine::FinishPopUp() {
  dos::SetFailHandler(nullptr);
  if (aborted_) {
    // The program's own exit path did not run: it puts back what the
    // activation took, the screen among it, and whatever else the program
    // had open stays with it no longer.
    entry_.Abandon();
    for (uint16_t h = 5; h < 20; ++h) {
      if (dos::PeekByte(tl_psp_segment, static_cast<uint16_t>(0x18 + h)) == 0xFF) continue;
      dos::Regs close;
      close.ax = 0x3E00;
      close.bx = h;
      dos::Int21(close);
    }
  }
  if (!skipped_) RestoreForeground();
  constexpr uint8_t kBreak[3] = {0x1B, 0x23, 0x24};
  for (size_t i = 0; i < 3; ++i) dos::SetVector(kBreak[i], breakVectors_[2 * i + 1], breakVectors_[2 * i]);
  tl_critical_error = 0;
  {
    dos::Regs r;
    r.ax = 0x5D0A;
    r.dx = Offset(extendedError_.data());
    dos::Int21(r);
  }
  dos::Int21DsDx(0x1A00, dtaSegment_, dtaOffset_);
  SetPsp(foregroundPsp_);
  running_ = false;
  if (removedSelf_) {
    // The hooks give the blocks back as they leave.
    const uint16_t cs = dos::CodeSegment();
    HookState s = ReadState(cs);
    s.releaseCount = static_cast<uint16_t>(OwnedBlocks(tl_psp_segment, s.releaseList, 16));
    s.resident = 0;
    WriteState(cs, s);
  }
}

void DosResidentEngine::AbortPopUp(const char* text) {
  dos::SetFailHandler(nullptr);
  aborted_ = true;
  // The last row of the page shown, in the colours of the message line.
  const auto segment = static_cast<uint16_t>((videoMode_ == 7 ? 0xB000 : 0xB800) +
                                             videoPage_ * (dos::PeekWord(kBiosData, 0x4C) / 16));
  // No heap here: the failure may be the heap's.
  constexpr char kTail[] = "  Press a key.";
  uint16_t column = 0;
  auto put = [&](char c) {
    if (column < 80) {
      dos::PokeWord(segment, static_cast<uint16_t>(24 * 160 + column * 2),
                    static_cast<uint16_t>(static_cast<uint8_t>(c) | 0x7000));
      ++column;
    }
  };
  put(' ');
  for (const char* p = text; *p != 0; ++p) put(*p);
  for (const char* p = kTail; *p != 0; ++p) put(*p);
  while (column < 80) put(' ');
  dos::Regs bell;
  bell.ax = 0x0E07;
  BiosVideo(bell);
  dos::Regs key;
  key.ax = 0x0000;
  dos::Int16(key);
  tl_popup_abort();
}

}  // namespace tl

extern "C" void tl_popup_run() { tl::running->RunPopUp(); }
extern "C" void tl_popup_finish() { tl::running->FinishPopUp(); }

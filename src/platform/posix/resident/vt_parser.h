// The parser of a program's output: a state machine of the VT500 family
// (ground, escape, control sequence, and the OSC, DCS, SOS, PM and APC
// strings) that turns bytes into actions and holds nothing but its state.
// Everything is bounded: at most kMaxParams parameters are kept, numbers
// stop at kMaxNumber (one past 2^31 - 1 voids its sequence, as terminals
// do), and strings are skipped, not kept. A UTF-8 character
// or an escape sequence cut at the end of a write waits for its rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tl {

struct VtSequence {
  static constexpr int kMaxParams = 16;
  static constexpr int kMaxNumber = 65535;
  static constexpr int kMaxIntermediates = 2;
  // -1 for a parameter left out.
  int params[kMaxParams];
  int count = 0;
  // Bit i: parameter i came after a ':' (a sub-parameter of the one before).
  uint32_t subParams = 0;
  char prefix = 0;  // '<', '=', '>' or '?' at the start, else 0
  char intermediates[kMaxIntermediates] = {};
  int intermediateCount = 0;
  char final = 0;

  // Parameter i, or `fallback` where it was left out or is absent.
  int Param(int i, int fallback) const { return i < count && params[i] >= 0 ? params[i] : fallback; }
  bool IsSub(int i) const { return i < count && ((subParams >> i) & 1u) != 0; }
  char Intermediate() const { return intermediateCount == 1 ? intermediates[0] : 0; }
};

class VtActions {
 public:
  // A run of printable ASCII (0x20-0x7E).
  virtual void PrintAscii(std::string_view run) = 0;
  // One character beyond ASCII. Broken UTF-8 is dropped.
  virtual void Print(char32_t c) = 0;
  // A C0 control (and DEL is never passed).
  virtual void Execute(uint8_t control) = 0;
  virtual void Csi(const VtSequence& sequence) = 0;
  // ESC, its intermediates, and the final byte.
  virtual void Esc(const VtSequence& sequence) = 0;

 protected:
  ~VtActions() = default;
};

class VtParser {
 public:
  void Parse(std::string_view bytes, VtActions& actions);
  // Back to the ground state, dropping whatever was held.
  void Reset();
  // The bytes of a sequence or a UTF-8 character begun and not ended (at
  // most kMaxHeld of them, controls inside left out): written to a
  // terminal, they leave it where this parser is.
  static constexpr size_t kMaxHeld = 256;
  const std::string& Held() const { return held_; }
  // While an action runs: where in the bytes of this Parse is the byte
  // that made it (the first of a run of ASCII, the last of a character,
  // the final byte of a sequence, the control).
  size_t Position() const { return at_; }
  // In the ground state with no character begun: the next byte is read as
  // if it were the first.
  bool Idle() const { return state_ == State::kGround && utf8Left_ == 0; }

 private:
  enum class State : uint8_t {
    kGround,
    kEscape,
    kEscapeIntermediate,
    kCsiEntry,
    kCsiParam,
    kCsiIntermediate,
    kCsiIgnore,
    // DCS, OSC, SOS, PM and APC strings: skipped up to their end.
    kString,
  };
  void Clear();
  void Collect(char b);
  void NewParam();
  void Digit(char b);
  void Separator(char b);
  void Dispatch(VtActions& actions, bool csi);
  // One byte in a state other than the ground; false when the byte is to
  // be read again in the ground state.
  bool Step(unsigned char b, VtActions& actions);
  // One byte of UTF-8 beyond ASCII, or one that breaks a character in
  // progress; false when the byte is to be read again.
  bool Utf8(unsigned char b, VtActions& actions);

  State state_ = State::kGround;
  size_t at_ = 0;
  std::string held_;
  // An ESC met inside a string: ST if a backslash follows.
  bool stringEscape_ = false;
  VtSequence seq_{};
  bool paramStarted_ = false;
  bool lastWasSeparator_ = false;
  bool nextIsSub_ = false;
  bool invalid_ = false;
  int64_t number_ = 0;  // the parameter being read
  // A UTF-8 character in progress.
  uint32_t utf8Code_ = 0;
  int utf8Left_ = 0;
  uint8_t utf8Lo_ = 0x80, utf8Hi_ = 0xBF;  // the range of the next byte
};

}  // namespace tl

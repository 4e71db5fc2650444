#include "platform/posix/resident/hotkey_reach.h"

#include <string_view>
#include <vector>

#include "platform/posix/resident/hotkey_matcher.h"
#include "platform/posix/terminal/key_parser.h"

namespace tl {
namespace {

// The keys with a sequence of their own, from F1 on: the final byte, and
// the number before ~ (0: ESC [ 1 ; m final, or ESC O final for F1 to F4
// without modifiers, ESC [ final for the others).
struct SequenceKey {
  uint8_t scanCode;
  char final;
  uint8_t number;
};
constexpr SequenceKey kSequenceKeys[] = {
    {59, 'P', 0},  {60, 'Q', 0},  {61, 'R', 0},  {62, 'S', 0},  {63, '~', 15}, {64, '~', 17}, {65, '~', 18},
    {66, '~', 19}, {67, '~', 20}, {68, '~', 21}, {71, 'H', 0},  {72, 'A', 0},  {73, '~', 5},  {75, 'D', 0},
    {76, 'E', 0},  {77, 'C', 0},  {79, 'F', 0},  {80, 'B', 0},  {81, '~', 6},  {82, '~', 2},  {83, '~', 3},
};

// A US keyboard's characters without and with Shift.
constexpr std::string_view kUnshifted = "1234567890-=[];'`\\,./";
constexpr std::string_view kShifted = "!@#$%^&*()_+{}:\"~|<>?";

const SequenceKey* SequenceKeyOf(uint8_t scanCode) {
  for (const SequenceKey& k : kSequenceKeys) {
    if (k.scanCode == scanCode) return &k;
  }
  return nullptr;
}

// The key's character alone (Esc, DEL, Tab, CR included), or 0.
char CharacterOf(uint8_t scanCode) {
  return scanCode < kScanCodeCharacters.size() ? kScanCodeCharacters[scanCode] : '\0';
}

std::string Parameter(uint8_t modifiers) { return std::to_string(1 + modifiers); }

// Ctrl with a character that is not a letter, as xterm sends it.
char ControlOf(char c) {
  switch (c) {
    case '2': case ' ': return '\0';
    case '3': case '[': return '\x1b';
    case '4': case '\\': return '\x1c';
    case '5': case ']': return '\x1d';
    case '6': return '\x1e';
    case '7': case '/': case '-': return '\x1f';
    case '8': return '\x7f';
    default: return c;
  }
}

// The keys read from the bytes, once nothing waits any more.
std::vector<KeyToken> ReadBack(const std::string& bytes) {
  KeyParser parser;
  std::vector<KeyToken> tokens = parser.Feed(bytes, 0);
  for (KeyToken& t : parser.Tick(1000000)) tokens.push_back(std::move(t));
  return tokens;
}

bool ReadAsHotKey(const std::string& bytes, HotKey hotKey) {
  if (bytes.empty()) return false;
  const std::vector<KeyToken> tokens = ReadBack(bytes);
  return tokens.size() == 1 && IsHotKey(tokens.front(), hotKey);
}

}  // namespace

uint8_t TerminalModifiers(HotKey hotKey) {
  const uint8_t mask = static_cast<uint8_t>(hotKey >> 8);
  uint8_t modifiers = 0;
  if (mask & 3) modifiers |= kModShift;
  if (mask & 4) modifiers |= kModCtrl;
  if (mask & 8) modifiers |= kModAlt;
  return modifiers;
}

std::string CommonKeyBytes(uint8_t scanCode, uint8_t modifiers) {
  const bool shift = modifiers & kModShift, ctrl = modifiers & kModCtrl, alt = modifiers & kModAlt;
  if (const SequenceKey* k = SequenceKeyOf(scanCode)) {
    // The modifiers go in a parameter.
    std::string bytes = k->number == 0 && modifiers == 0 && scanCode <= 62 ? "\x1bO" : "\x1b[";
    if (k->number != 0) bytes += std::to_string(k->number);
    if (modifiers != 0) bytes += (k->number != 0 ? ";" : "1;") + Parameter(modifiers);
    bytes += k->final;
    return bytes;
  }
  char c = CharacterOf(scanCode);
  if (c == '\0') return {};
  std::string bytes;
  if (c == '\t' && shift) {
    bytes = "\x1b[Z";
  } else if (c >= 'a' && c <= 'z') {
    bytes = static_cast<char>(ctrl ? c & 0x1F : shift ? c - 'a' + 'A' : c);
  } else if (c == '\x7f') {
    bytes = ctrl ? '\x08' : c;
  } else if (c == '\x1b' || c == '\t' || c == '\r') {
    bytes = c;
  } else if (ctrl) {
    bytes = ControlOf(c);
  } else {
    const size_t at = kUnshifted.find(c);
    bytes = shift && at != std::string_view::npos ? kShifted[at] : c;
  }
  // Alt as an Esc before the key.
  return alt ? "\x1b" + bytes : bytes;
}

std::string ReportingKeyBytes(uint8_t scanCode, uint8_t modifiers) {
  if (SequenceKeyOf(scanCode) != nullptr) return CommonKeyBytes(scanCode, modifiers);
  const char c = CharacterOf(scanCode);
  if (c == '\0') return {};
  // ESC [ code ; modifiers u, with the code of the key alone.
  return "\x1b[" + std::to_string(static_cast<uint8_t>(c)) + ";" + Parameter(modifiers) + "u";
}

HotKeyReach ReachOf(HotKey hotKey) {
  const auto scan = static_cast<uint8_t>(hotKey & 0xFF);
  const uint8_t modifiers = TerminalModifiers(hotKey);
  if (ReadAsHotKey(CommonKeyBytes(scan, modifiers), hotKey)) return HotKeyReach::kEveryTerminal;
  if (ReadAsHotKey(ReportingKeyBytes(scan, modifiers), hotKey)) return HotKeyReach::kSomeTerminals;
  return HotKeyReach::kNoTerminal;
}

std::string MultiplexerOf(const char* tmuxVariable, const char* termVariable) {
  const std::string_view term = termVariable != nullptr ? termVariable : "";
  if ((tmuxVariable != nullptr && tmuxVariable[0] != '\0') || term.substr(0, 4) == "tmux") return "tmux";
  if (term.substr(0, 6) == "screen") return "screen";
  return {};
}

}  // namespace tl

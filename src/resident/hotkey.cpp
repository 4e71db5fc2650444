#include "resident/hotkey.h"

#include <string_view>

namespace tl {
namespace {

// The key names of scan codes 1 to 83, back to back; the positions string
// holds, per scan code, two hexadecimal digits giving the 1-based start of
// its name, and the lengths string one hexadecimal digit giving its length.
// Scan codes without a name have position 00 and length 0.
constexpr std::string_view kKeyNames =
    "Esc1234567890-=BackspaceTabQWERTYUIOP[]EnterASDFGHJKL;'`\\ZXCVBNM,./PrtScSpace"
    "F1F2F3F4F5F6F7F8F9F10NumLockScrollLockHomeUpPgUpLeft5RightEndDownPgDnInsertDelete";
constexpr std::string_view kKeyNamePositions =
    "010405060708090A0B0C0D0E0F10191C1D1E1F202122232425262728002D2E2F3031323334353637"
    "3800393A3B3C3D3E3F4041424300440049004E50525456585A5C5E60636A74787A007E828300888B"
    "8F9399";
constexpr std::string_view kKeyNameLengths =
    "311111111111193111111111111501111111111110111111111110505022222222237A4240415034466";

static_assert(kKeyNames.size() == 158);
static_assert(kKeyNamePositions.size() == 166);
static_assert(kKeyNameLengths.size() == 83);

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

HotKey ParseHotKeyName(std::string_view name) {
  constexpr std::string_view kPrefixes[4] = {"Ctrl", "Alt", "LeftShift", "RightShift"};
  constexpr int kMasks[4] = {4, 8, 2, 1};
  int mask = 0;
  int next = 0;  // the prefixes come in their order, each once
  for (;;) {
    const size_t plus = name.find('+');
    if (plus == std::string_view::npos || plus == 0) break;
    const std::string_view part = name.substr(0, plus);
    int found = -1;
    for (int i = next; i < 4 && found < 0; ++i) {
      if (SameLetters(part, kPrefixes[i])) found = i;
    }
    if (found < 0) return 0;
    mask |= kMasks[found];
    next = found + 1;
    name.remove_prefix(plus + 1);
  }
  if (mask == 0) return 0;
  for (int scan = 1; scan <= 83; ++scan) {
    const auto hotKey = static_cast<HotKey>(mask << 8 | scan);
    const std::string full = FormatHotKey(hotKey);
    if (!full.empty() && SameLetters(std::string_view(full).substr(full.rfind('+') + 1), name)) return hotKey;
  }
  return 0;
}

std::string FormatHotKey(const HotKey& hotKey) {
  auto w = static_cast<int16_t>(hotKey);
  int mask = w / 256;
  int scan = w % 256;
  if (mask < 1 || mask > 15 || scan < 1 || scan > 83) return std::string();
  size_t entry = static_cast<size_t>(scan - 1);
  int position = HexDigit(kKeyNamePositions[2 * entry]) * 16 + HexDigit(kKeyNamePositions[2 * entry + 1]);
  int length = HexDigit(kKeyNameLengths[entry]);
  if (position == 0 || length == 0) return std::string();
  std::string name;
  if (mask & 4) name += "Ctrl+";
  if (mask & 8) name += "Alt+";
  if (mask & 2) name += "LeftShift+";
  if (mask & 1) name += "RightShift+";
  name += kKeyNames.substr(static_cast<size_t>(position - 1), static_cast<size_t>(length));
  return name;
}

}  // namespace tl

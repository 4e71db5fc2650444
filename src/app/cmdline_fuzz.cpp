// Fuzzes the command line: ReadNumber, FormatHotKey and the reading of the
// command tail, each against a plain version written from its rules.
//
// Input: the whole input is the command tail. The same bytes are also read
// as a number, and each pair of bytes as a hot key word.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/program.h"
#include "app/startup.h"
#include "platform/testing/testing_platform.h"
#include "resident/hotkey.h"
#include "screen/text.h"

namespace {

void Fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "command line fuzz: %s for \"%.*s\"\n", what, static_cast<int>(input.size()),
               input.data());
  std::abort();
}

// Blanks skipped; "&" and the character after it skipped, then hexadecimal
// digits up to the first character that is not one; otherwise a sign and
// decimal digits up to the first non-digit. Modulo 2^32.
int32_t ReferenceNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  uint64_t value = 0;
  if (i < text.size() && text[i] == '&') {
    for (i += 2; i < text.size(); ++i) {
      const char c = text[i];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (digit < 0) break;
      value = (value * 16 + static_cast<uint64_t>(digit)) & 0xFFFFFFFFu;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = (value * 10 + static_cast<uint64_t>(text[i] - '0')) & 0xFFFFFFFFu;
  }
  if (negative) value = (0x100000000u - value) & 0xFFFFFFFFu;
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// Key names by scan code, 1 to 83; empty where a key has none.
constexpr std::array<std::string_view, 84> kNames = {
    "", "Esc", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=", "Backspace", "Tab",
    "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "[", "]", "Enter", "",
    "A", "S", "D", "F", "G", "H", "J", "K", "L", ";", "'", "`", "",
    "\\", "Z", "X", "C", "V", "B", "N", "M", ",", ".", "/", "", "PrtSc", "", "Space", "",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
    "NumLock", "ScrollLock", "Home", "Up", "PgUp", "", "Left", "5", "Right", "",
    "End", "Down", "PgDn", "Insert", "Delete"};

std::string ReferenceHotKey(uint16_t word) {
  const int mask = word >> 8;
  const int scan = word & 0xFF;
  if (mask < 1 || mask > 15 || scan < 1 || scan > 83 || kNames[static_cast<size_t>(scan)].empty()) {
    return {};
  }
  std::string name;
  if (mask & 4) name += "Ctrl+";
  if (mask & 8) name += "Alt+";
  if (mask & 2) name += "LeftShift+";
  if (mask & 1) name += "RightShift+";
  return name + std::string(kNames[static_cast<size_t>(scan)]);
}

void CheckCommandLine(std::string_view tail) {
  tl::TestingPlatform platform;
  platform.SetCommandTail(std::string(tail));
  tl::Program prog(platform);
  prog.app.builtinHotKeys = {0x0C20, 0x0C2F, 0x0C0F, 0x0C0E};
  const bool accepted = tl::ReadCommandLine(prog);

  size_t start = 0;
  while (start < tail.size() && (tail[start] == ' ' || tail[start] == '\t')) ++start;
  std::string line(tail.substr(start));
  for (char& c : line) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (prog.app.commandLine != line) Fail("command line", tail);
  const size_t at = line.find("TSR:");
  if (at == std::string::npos) {
    if (!accepted || prog.app.chosenHotKey != 0 || !platform.Console().empty()) Fail("no TSR:", tail);
    return;
  }
  std::string hotKeyText = line.substr(at + 4);
  hotKeyText = hotKeyText.substr(0, hotKeyText.find(' '));
  if (prog.app.hotKeyText != hotKeyText) Fail("hot key text", tail);
  const auto n = static_cast<uint16_t>(ReferenceNumber(hotKeyText));
  const uint16_t word = (n >= 1 && n <= 4) ? prog.app.builtinHotKeys[n - 1u] : n;
  if (prog.app.chosenHotKey != word) Fail("chosen hot key", tail);
  const bool valid = !ReferenceHotKey(word).empty();
  if (accepted != valid) Fail("validity of the hot key", tail);
  const std::string message = valid ? "" : "TSR not installed.  Invalid hot key -> " + hotKeyText + "\n";
  if (platform.Console() != message) Fail("message", tail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (tl::ReadNumber(text) != ReferenceNumber(text)) Fail("ReadNumber", text);
  for (size_t i = 0; i + 1 < size; i += 2) {
    const auto word = static_cast<uint16_t>(data[i] << 8 | data[i + 1]);
    const tl::HotKey key = word;
    if (tl::FormatHotKey(key) != ReferenceHotKey(word)) Fail("FormatHotKey", text);
    if (key != word) Fail("FormatHotKey changed its argument", text);
  }
  CheckCommandLine(text);
  return 0;
}

#include "platform/posix/key_decoder.h"

#include <termkey.h>

#include <cstdlib>
#include <cstring>

#include "screen/cp437.h"

namespace tl {
namespace {

// A key and the codes a PC keyboard gives for it alone and with Shift,
// Ctrl or Alt (0: the PC has no code for it, the key is dropped). With
// several modifiers, Alt counts before Ctrl before Shift.
struct KeyRow {
  KeyCode plain, shift, ctrl, alt;
};

struct SymRow {
  TermKeySym sym;
  KeyRow codes;
};

// clang-format off
constexpr SymRow kSymKeys[] = {
  {TERMKEY_SYM_BACKSPACE, {  8,   8, 127,  -14}},
  {TERMKEY_SYM_DEL,       {  8,   8, 127,  -14}},  // 0x7F without terminfo
  {TERMKEY_SYM_TAB,       {  9, -15, -148, -165}},
  {TERMKEY_SYM_ENTER,     { 13,  13,  10,  -28}},
  {TERMKEY_SYM_ESCAPE,    { 27,  27,  27,   -1}},
  {TERMKEY_SYM_SPACE,     { 32,  32,  32,    0}},
  {TERMKEY_SYM_UP,        {-72, -72, -141, -152}},
  {TERMKEY_SYM_DOWN,      {-80, -80, -145, -160}},
  {TERMKEY_SYM_LEFT,      {-75, -75, -115, -155}},
  {TERMKEY_SYM_RIGHT,     {-77, -77, -116, -157}},
  {TERMKEY_SYM_BEGIN,     {-76, -76, -143,    0}},  // keypad 5
  {TERMKEY_SYM_HOME,      {-71, -71, -119, -151}},
  {TERMKEY_SYM_FIND,      {-71, -71, -119, -151}},  // ESC [ 1 ~
  {TERMKEY_SYM_END,       {-79, -79, -117, -159}},
  {TERMKEY_SYM_SELECT,    {-79, -79, -117, -159}},  // ESC [ 4 ~
  {TERMKEY_SYM_PAGEUP,    {-73, -73, -132, -153}},
  {TERMKEY_SYM_PAGEDOWN,  {-81, -81, -118, -161}},
  {TERMKEY_SYM_INSERT,    {-82, -82, -146, -162}},
  {TERMKEY_SYM_DELETE,    {-83, -83, -147, -163}},
};

// F1..F12.
constexpr KeyRow kFunctionKeys[12] = {
  { -59,  -84,  -94, -104}, { -60,  -85,  -95, -105}, { -61,  -86,  -96, -106},
  { -62,  -87,  -97, -107}, { -63,  -88,  -98, -108}, { -64,  -89,  -99, -109},
  { -65,  -90, -100, -110}, { -66,  -91, -101, -111}, { -67,  -92, -102, -112},
  { -68,  -93, -103, -113}, {-133, -135, -137, -139}, {-134, -136, -138, -140},
};

// PC scan codes of the letters a..z, for Alt+letter.
constexpr uint8_t kLetterScanCodes[26] = {
  30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
  49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
};
// clang-format on

KeyCode Pick(const KeyRow& row, int modifiers) {
  if (modifiers & TERMKEY_KEYMOD_ALT) return row.alt;
  if (modifiers & TERMKEY_KEYMOD_CTRL) return row.ctrl;
  if (modifiers & TERMKEY_KEYMOD_SHIFT) return row.shift;
  return row.plain;
}

KeyCode MapCharacter(long ch, int modifiers) {
  const bool upper = ch >= 'A' && ch <= 'Z';
  const bool lower = ch >= 'a' && ch <= 'z';
  if (modifiers & TERMKEY_KEYMOD_ALT) {
    if (upper || lower) return static_cast<KeyCode>(-kLetterScanCodes[(ch | 0x20) - 'a']);
    if (ch >= '1' && ch <= '9') return static_cast<KeyCode>(-(119 + (ch - '0')));
    if (ch == '0') return -129;
    if (ch == '-') return -130;
    if (ch == '=') return -131;
    return 0;
  }
  if (modifiers & TERMKEY_KEYMOD_CTRL) {
    if (upper || lower) return static_cast<KeyCode>((ch | 0x20) - 'a' + 1);
    if (ch >= '[' && ch <= '_') return static_cast<KeyCode>(ch & 0x1F);
    if (ch == ' ') return 32;
    return 0;
  }
  // The graphic forms of the control codes are never typed.
  const int code = UnicodeToCp437(static_cast<char32_t>(ch));
  return (code < 0x20 || code == 0x7F) ? 0 : static_cast<KeyCode>(code);
}

KeyCode MapFunctionKey(int number, int modifiers) {
  if (number >= 1 && number <= 12) return Pick(kFunctionKeys[number - 1], modifiers);
  // The Linux console and rxvt send Shift+F3..F10 as F13..F20 (their
  // Shift+F1 and Shift+F2 are F11 and F12).
  if (number >= 13 && number <= 20 && modifiers == 0) {
    return kFunctionKeys[number - 11].shift;
  }
  return 0;
}

// Filters the terminal's terminfo keys before libtermkey learns them:
// - kf13 and up give F13.. for what xterm sends as Shift+F1 (ESC [ 1 ; 2 P)
//   and so on; without them libtermkey reads the modifier out of the
//   sequence itself, the same for every terminal.
// - Keys that are a single control character (the Linux console's
//   Suspend is Ctrl+Z) would hide the Ctrl+letter key codes.
const char* FilterTerminfoKey(const char* name, const char* value, void*) {
  if (name == nullptr || value == nullptr || value == reinterpret_cast<const char*>(-1)) {
    return value;
  }
  if (std::strncmp(name, "key_", 4) != 0) return value;
  if (std::strncmp(name, "key_f", 5) == 0 && std::atoi(name + 5) >= 13) return nullptr;
  if (value[0] != '\0' && value[1] == '\0') return nullptr;
  return value;
}

}  // namespace

KeyDecoder::KeyDecoder(std::string_view term) {
  const std::string name(term);
  tk_ = termkey_new_abstract(name.c_str(), TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_CONVERTKP |
                                               TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_NOSTART);
  if (tk_ != nullptr) {
    termkey_hook_terminfo_getstr(tk_, FilterTerminfoKey, nullptr);
    termkey_start(tk_);
    termkey_set_buffer_size(tk_, 4096);
  }
}

KeyDecoder::~KeyDecoder() {
  if (tk_ != nullptr) termkey_destroy(tk_);
}

void KeyDecoder::Push(std::string_view bytes) {
  if (tk_ == nullptr || bytes.empty()) return;
  backlog_.append(bytes);
  hasInput_ = true;
  partial_ = false;  // the new bytes may complete a waiting sequence
  Feed();
}

void KeyDecoder::Feed() {
  while (!backlog_.empty()) {
    const size_t taken = termkey_push_bytes(tk_, backlog_.data(), backlog_.size());
    if (taken == 0 || taken == static_cast<size_t>(-1)) break;
    backlog_.erase(0, taken);
  }
}

KeyCode KeyDecoder::Next(bool force) {
  if (tk_ == nullptr || !hasInput_) return 0;
  for (;;) {
    Feed();
    TermKeyKey key;
    TermKeyResult result = termkey_getkey(tk_, &key);
    if (result == TERMKEY_RES_AGAIN) {
      if (!force) {
        partial_ = true;
        return 0;
      }
      result = termkey_getkey_force(tk_, &key);
    }
    partial_ = false;
    if (result != TERMKEY_RES_KEY) {
      if (backlog_.empty()) {
        hasInput_ = false;
        return 0;
      }
      continue;
    }

    if (linuxFunctionKey_) {
      linuxFunctionKey_ = false;
      if (key.type == TERMKEY_TYPE_UNICODE && key.modifiers == 0 && key.code.codepoint >= 'A' &&
          key.code.codepoint <= 'E') {
        return kFunctionKeys[key.code.codepoint - 'A'].plain;
      }
    }

    KeyCode code = 0;
    switch (key.type) {
      case TERMKEY_TYPE_UNICODE:
        code = MapCharacter(key.code.codepoint, key.modifiers);
        break;
      case TERMKEY_TYPE_FUNCTION:
        code = MapFunctionKey(key.code.number, key.modifiers);
        break;
      case TERMKEY_TYPE_KEYSYM:
        for (const SymRow& row : kSymKeys) {
          if (row.sym == key.code.sym) {
            code = Pick(row.codes, key.modifiers);
            break;
          }
        }
        break;
      case TERMKEY_TYPE_UNKNOWN_CSI: {
        long args[16];
        size_t argCount = 16;
        unsigned long command = 0;
        if (termkey_interpret_csi(tk_, &key, args, &argCount, &command) == TERMKEY_RES_KEY &&
            command == '[') {
          linuxFunctionKey_ = true;
        }
        break;
      }
      default:  // mouse, position and mode reports, strings
        break;
    }
    if (code != 0) return code;
  }
}

}  // namespace tl

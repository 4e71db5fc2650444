#include "platform/posix/terminal/key_parser.h"

#include <utility>

#include "screen/cp437.h"

namespace tl {
namespace {

constexpr char kEsc = '\x1b';
// The longest control sequence the parser reads as one; a longer one is
// passed over, its bytes in tokens without a key, up to its final byte.
constexpr size_t kMaxSequence = 64;
// Numeric parameters are counted and their values capped.
constexpr int kMaxParameters = 8;
constexpr uint32_t kMaxParameterValue = 65535;

// The codes a PC keyboard gives for a key alone and with Shift, Ctrl or Alt
// (0: the PC has no code for it), and its scan code.
struct KeyRow {
  KeyCode plain, shift, ctrl, alt;
  uint8_t scanCode;
};

// clang-format off
constexpr std::array<KeyRow, 28> kRows = {{
  {   8,    8,  127,  -14, 14},  // Backspace
  {   9,  -15, -148, -165, 15},  // Tab
  {  13,   13,   10,  -28, 28},  // Enter
  {  27,   27,   27,   -1,  1},  // Esc
  {  32,   32,   32,    0, 57},  // Space
  { -72,  -72, -141, -152, 72},  // Up
  { -80,  -80, -145, -160, 80},  // Down
  { -75,  -75, -115, -155, 75},  // Left
  { -77,  -77, -116, -157, 77},  // Right
  { -76,  -76, -143,    0, 76},  // keypad 5
  { -71,  -71, -119, -151, 71},  // Home
  { -79,  -79, -117, -159, 79},  // End
  { -73,  -73, -132, -153, 73},  // PgUp
  { -81,  -81, -118, -161, 81},  // PgDn
  { -82,  -82, -146, -162, 82},  // Ins
  { -83,  -83, -147, -163, 83},  // Del
  { -59,  -84,  -94, -104, 59}, { -60,  -85,  -95, -105, 60}, { -61,  -86,  -96, -106, 61},
  { -62,  -87,  -97, -107, 62}, { -63,  -88,  -98, -108, 63}, { -64,  -89,  -99, -109, 64},
  { -65,  -90, -100, -110, 65}, { -66,  -91, -101, -111, 66}, { -67,  -92, -102, -112, 67},
  { -68,  -93, -103, -113, 68}, {-133, -135, -137, -139, 87}, {-134, -136, -138, -140, 88},
}};

// PC scan codes of the letters a..z.
constexpr std::array<uint8_t, 26> kLetterScanCodes = {
  30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
  49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
};
// clang-format on

constexpr KeyName FunctionKey(int number) {  // 1..12
  return static_cast<KeyName>(static_cast<int>(KeyName::kF1) + number - 1);
}

const KeyRow& Row(KeyName name) { return kRows[static_cast<size_t>(name)]; }

KeyCode CharacterCode(char32_t ch, uint8_t modifiers) {
  const bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
  if (modifiers & kModAlt) {
    if (letter) return static_cast<KeyCode>(-kLetterScanCodes[(ch | 0x20) - 'a']);
    if (ch >= '1' && ch <= '9') return static_cast<KeyCode>(-(119 + static_cast<int>(ch - '0')));
    if (ch == '0') return -129;
    if (ch == '-') return -130;
    if (ch == '=') return -131;
    return 0;
  }
  if (modifiers & kModCtrl) {
    if (letter) return static_cast<KeyCode>((ch | 0x20) - 'a' + 1);
    if (ch >= '[' && ch <= '_') return static_cast<KeyCode>(ch & 0x1F);
    if (ch == ' ') return 32;
    return 0;
  }
  if ((modifiers & kModShift) && ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
  // The graphic forms of the control codes are never typed.
  const int code = UnicodeToCp437(ch);
  return (code < 0x20 || code == 0x7F) ? 0 : static_cast<KeyCode>(code);
}

uint8_t CharacterScanCode(char32_t ch) {
  if (ch >= 'A' && ch <= 'Z') ch |= 0x20;
  if (ch < 0x20 || ch >= 0x7F) return 0;
  const size_t at = kScanCodeCharacters.find(static_cast<char>(ch));
  return at == std::string_view::npos ? 0 : static_cast<uint8_t>(at);
}

// Modifier bits from a CSI modifier parameter (1 + the bits; Meta counts
// as Alt, Caps Lock and Num Lock do not count).
uint8_t ModifiersFrom(uint32_t parameter) {
  if (parameter <= 1) return 0;
  const uint32_t bits = parameter - 1;
  return static_cast<uint8_t>((bits & 7) | ((bits & 8) ? kModAlt : 0));
}

bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool IsParameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }

struct Parameters {
  std::array<uint32_t, kMaxParameters> values{};
  std::array<bool, kMaxParameters> given{};
  int count = 0;
  bool valid = true;

  uint32_t Value(int i, uint32_t absent) const {
    return i < count && given[static_cast<size_t>(i)] ? values[static_cast<size_t>(i)] : absent;
  }
};

// Reads "n;n;n" with sub-parameters (":n") passed over. Anything else (a
// private marker, more than kMaxParameters fields) makes it invalid.
Parameters ReadParameters(std::string_view text) {
  Parameters p;
  if (text.empty()) return p;
  p.count = 1;
  bool sub = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      if (sub) continue;
      uint32_t& v = p.values[static_cast<size_t>(p.count - 1)];
      v = v * 10 + static_cast<uint32_t>(c - '0');
      if (v > kMaxParameterValue) v = kMaxParameterValue;
      p.given[static_cast<size_t>(p.count - 1)] = true;
    } else if (c == ';') {
      if (p.count == kMaxParameters) {
        p.valid = false;
        return p;
      }
      ++p.count;
      sub = false;
    } else if (c == ':') {
      sub = true;
    } else {
      p.valid = false;
      return p;
    }
  }
  return p;
}

}  // namespace

KeyCode KeyNameCode(KeyName name, uint8_t modifiers) {
  const KeyRow& row = Row(name);
  if (modifiers & kModAlt) return row.alt;
  if (modifiers & kModCtrl) return row.ctrl;
  if (modifiers & kModShift) return row.shift;
  return row.plain;
}

// What one token at the start of the bytes is. length 0: the bytes so far
// may be the start of a longer sequence.
struct KeyParser::Parsed {
  size_t length = 0;
  enum class Kind : uint8_t { kNone, kName, kCharacter } kind = Kind::kNone;
  KeyName name = KeyName::kEscape;
  char32_t character = 0;
  uint8_t modifiers = 0;
  bool overlong = false;  // a control sequence longer than the parser reads

  static Parsed None(size_t length) {
    Parsed p;
    p.length = length;
    return p;
  }
  static Parsed Named(size_t length, KeyName name, uint8_t modifiers = 0) {
    Parsed p;
    p.length = length;
    p.kind = Kind::kName;
    p.name = name;
    p.modifiers = modifiers;
    return p;
  }
  // A character, with control characters as their keys: Ctrl+letter,
  // Backspace, Tab, Enter, Esc.
  static Parsed Character(size_t length, char32_t ch, uint8_t modifiers = 0) {
    switch (ch) {
      case 0x08:
      case 0x7F:
        return Named(length, KeyName::kBackspace, modifiers);
      case 0x09:
        return Named(length, KeyName::kTab, modifiers);
      case 0x0D:
        return Named(length, KeyName::kEnter, modifiers);
      case 0x1B:
        return Named(length, KeyName::kEscape, modifiers);
      default:
        break;
    }
    Parsed p;
    p.length = length;
    p.kind = Kind::kCharacter;
    p.modifiers = modifiers;
    if (ch == 0) {
      p.character = ' ';
      p.modifiers |= kModCtrl;
    } else if (ch < 0x20) {
      p.character = ch + 0x40;
      if (p.character >= 'A' && p.character <= 'Z') p.character += 'a' - 'A';
      p.modifiers |= kModCtrl;
    } else {
      p.character = ch;
    }
    return p;
  }
};

KeyParser::KeyParser(KeyParserSettings settings) : settings_(std::move(settings)) {}

KeyParser::Parsed KeyParser::ParseAt(std::string_view s, bool final) const {
  const auto b = static_cast<uint8_t>(s[0]);
  if (b == 0x1B) return ParseEscape(s, final);
  if (b < 0x80) return Parsed::Character(1, b);
  return ParseCharacter(s, final);
}

KeyParser::Parsed KeyParser::ParseCharacter(std::string_view s, bool final) const {
  const auto b = static_cast<uint8_t>(s[0]);
  if (settings_.upperHalf.has_value()) {
    const char32_t ch = (*settings_.upperHalf)[b - 0x80u];
    // C1 controls and bytes the charset lacks are no keys.
    return ch >= 0xA0 ? Parsed::Character(1, ch) : Parsed::None(1);
  }
  // UTF-8, with overlong forms, surrogates and values past U+10FFFF refused.
  const Utf8Decoded d = DecodeUtf8(s);
  switch (d.kind) {
    case Utf8Decoded::Kind::kCharacter: return Parsed::Character(d.length, d.ch);
    case Utf8Decoded::Kind::kInvalid: return Parsed::None(d.length);
    case Utf8Decoded::Kind::kIncomplete: break;
  }
  return final ? Parsed::None(d.length) : Parsed{};
}

KeyParser::Parsed KeyParser::ParseEscape(std::string_view s, bool final) const {
  // The terminal's own keys first; the longest that matches.
  size_t best = 0;
  const TerminfoKey* match = nullptr;
  bool longer = false;
  for (const TerminfoKey& key : settings_.terminfoKeys) {
    if (key.bytes.size() < 2) continue;
    if (s.substr(0, key.bytes.size()) == key.bytes) {
      if (key.bytes.size() > best) {
        best = key.bytes.size();
        match = &key;
      }
    } else if (s.size() < key.bytes.size() && key.bytes.compare(0, s.size(), s) == 0) {
      longer = true;
    }
  }
  if (longer && !final) return {};
  if (match != nullptr) return Parsed::Named(best, match->name, match->modifiers);

  if (s.size() == 1) return final ? Parsed::Named(1, KeyName::kEscape) : Parsed{};
  const char next = s[1];
  if (next == '[') return ParseCsi(s, final);
  if (next == 'O') return ParseSs3(s, final);
  if (next == kEsc) {
    // ESC before a whole sequence is Alt with that key; two ESCs otherwise
    // are two Esc keys.
    if (s.size() == 2) return final ? Parsed::Named(1, KeyName::kEscape) : Parsed{};
    if (s[2] != '[' && s[2] != 'O') return Parsed::Named(1, KeyName::kEscape);
    Parsed inner = ParseEscape(s.substr(1), final);
    if (inner.length == 0) return inner;
    inner.length += 1;
    if (inner.kind != Parsed::Kind::kNone) inner.modifiers |= kModAlt;
    return inner;
  }
  // ESC as an Alt prefix of the key that follows.
  Parsed inner = ParseAt(s.substr(1), final);
  if (inner.length == 0) return inner;
  inner.length += 1;
  if (inner.kind != Parsed::Kind::kNone) inner.modifiers |= kModAlt;
  return inner;
}

KeyParser::Parsed KeyParser::ParseCsi(std::string_view s, bool final) const {
  if (s.size() == 2) return final ? Parsed::Character(2, '[', kModAlt) : Parsed{};
  if (s[2] == '[') {
    // The Linux console's F1..F5: ESC [ [ A..E.
    if (s.size() == 3) return final ? Parsed::None(3) : Parsed{};
    const auto c = static_cast<uint8_t>(s[3]);
    if (c >= 'A' && c <= 'E') return Parsed::Named(4, FunctionKey(c - 'A' + 1));
    return Parsed::None(c >= 0x20 && c <= 0x7E ? 4 : 3);
  }
  size_t j = 2;
  while (j < s.size() && (IsParameter(static_cast<uint8_t>(s[j])) ||
                          IsIntermediate(static_cast<uint8_t>(s[j])))) {
    // rxvt ends its Shift forms with $ (ESC [ 2 $), where $ is otherwise an
    // intermediate byte: after plain numbers it ends the sequence.
    if (s[j] == '$' && j > 2 && s[2] >= '0' && s[2] <= '9' &&
        s.substr(2, j - 2).find_first_not_of("0123456789;") == std::string_view::npos) {
      break;
    }
    ++j;
    if (j >= kMaxSequence) {
      Parsed p = Parsed::None(j);
      p.overlong = true;
      return p;
    }
  }
  if (j == s.size()) return final ? Parsed::None(j) : Parsed{};
  const auto finalByte = static_cast<uint8_t>(s[j]);
  if (!IsFinal(finalByte) && finalByte != '$') return Parsed::None(j);  // cut short
  const size_t length = j + 1;
  const std::string_view body = s.substr(2, j - 2);
  if (finalByte == 'M' && body.empty()) {
    // An X10 mouse report: three bytes follow.
    if (s.size() < 6) return final ? Parsed::None(s.size()) : Parsed{};
    return Parsed::None(6);
  }
  const Parameters p = ReadParameters(body);
  if (!p.valid) return Parsed::None(length);
  const uint32_t first = p.Value(0, 0);
  const uint8_t mods = ModifiersFrom(p.Value(1, 1));

  switch (finalByte) {
    case 'A': return Parsed::Named(length, KeyName::kUp, mods);
    case 'B': return Parsed::Named(length, KeyName::kDown, mods);
    case 'C': return Parsed::Named(length, KeyName::kRight, mods);
    case 'D': return Parsed::Named(length, KeyName::kLeft, mods);
    case 'E': return Parsed::Named(length, KeyName::kBegin, mods);
    case 'G': return Parsed::Named(length, KeyName::kBegin, mods);  // PuTTY's keypad 5
    case 'H': return Parsed::Named(length, KeyName::kHome, mods);
    case 'F': return Parsed::Named(length, KeyName::kEnd, mods);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      // F1..F4 with modifiers; a first parameter above 1 is a report.
      if (first > 1) return Parsed::None(length);
      return Parsed::Named(length, FunctionKey(finalByte - 'P' + 1), mods);
    case 'Z': return Parsed::Named(length, KeyName::kTab, mods | kModShift);
    case 'a': return Parsed::Named(length, KeyName::kUp, kModShift);  // rxvt
    case 'b': return Parsed::Named(length, KeyName::kDown, kModShift);
    case 'c': return Parsed::Named(length, KeyName::kRight, kModShift);
    case 'd': return Parsed::Named(length, KeyName::kLeft, kModShift);
    case 'u':  // CSI u: ESC [ code ; modifiers u
      if (p.count == 0 || !p.given[0]) return Parsed::None(length);
      return Parsed::Character(length, first, mods);
    case '~':
    case '^':
    case '$':
    case '@': {
      uint8_t extra = finalByte == '^' ? kModCtrl
                    : finalByte == '$' ? kModShift
                    : finalByte == '@' ? kModCtrl | kModShift
                                       : 0;
      const uint8_t all = static_cast<uint8_t>(mods | extra);
      switch (first) {
        case 1: return Parsed::Named(length, KeyName::kHome, all);  // <Find>
        case 2: return Parsed::Named(length, KeyName::kInsert, all);
        case 3: return Parsed::Named(length, KeyName::kDelete, all);
        case 4: return Parsed::Named(length, KeyName::kEnd, all);  // <Select>
        case 5: return Parsed::Named(length, KeyName::kPageUp, all);
        case 6: return Parsed::Named(length, KeyName::kPageDown, all);
        case 7: return Parsed::Named(length, KeyName::kHome, all);  // rxvt
        case 8: return Parsed::Named(length, KeyName::kEnd, all);
        case 11: case 12: case 13: case 14: case 15:
          return Parsed::Named(length, FunctionKey(static_cast<int>(first) - 10), all);
        case 17: case 18: case 19: case 20: case 21:
          return Parsed::Named(length, FunctionKey(static_cast<int>(first) - 11), all);
        case 23: case 24:
          return Parsed::Named(length, FunctionKey(static_cast<int>(first) - 12), all);
        // The Linux console and rxvt send Shift+F3..F10 as F13..F20.
        case 25: case 26:
          if (all != 0 && all != kModShift) break;
          return Parsed::Named(length, FunctionKey(static_cast<int>(first) - 22), kModShift);
        case 28: case 29:
          if (all != 0 && all != kModShift) break;
          return Parsed::Named(length, FunctionKey(static_cast<int>(first) - 23), kModShift);
        case 31: case 32: case 33: case 34:
          if (all != 0 && all != kModShift) break;
          return Parsed::Named(length, FunctionKey(static_cast<int>(first) - 24), kModShift);
        case 27:  // modifyOtherKeys: ESC [ 27 ; modifiers ; code ~
          if (finalByte != '~' || p.count != 3 || !p.given[2]) break;
          return Parsed::Character(length, p.Value(2, 0), mods);
        default:
          break;
      }
      return Parsed::None(length);
    }
    default:
      return Parsed::None(length);
  }
}

KeyParser::Parsed KeyParser::ParseSs3(std::string_view s, bool final) const {
  if (s.size() == 2) return final ? Parsed::Character(2, 'O', kModAlt) : Parsed{};
  // Some terminals put a modifier parameter between O and the final byte.
  size_t j = 2;
  while (j < s.size() && j < 2 + 8 && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) ++j;
  if (j == s.size()) return final ? Parsed::None(j) : Parsed{};
  const auto finalByte = static_cast<uint8_t>(s[j]);
  if (!IsFinal(finalByte)) {
    // Not a sequence after all: ESC O was Alt+O.
    if (j == 2) return Parsed::Character(2, 'O', kModAlt);
    return Parsed::None(j);
  }
  const size_t length = j + 1;
  const std::string_view body = s.substr(2, j - 2);
  const size_t lastField = body.rfind(';');
  const Parameters p =
      ReadParameters(lastField == std::string_view::npos ? body : body.substr(lastField + 1));
  const uint8_t mods = ModifiersFrom(p.Value(0, 1));
  switch (finalByte) {
    case 'A': return Parsed::Named(length, KeyName::kUp, mods);
    case 'B': return Parsed::Named(length, KeyName::kDown, mods);
    case 'C': return Parsed::Named(length, KeyName::kRight, mods);
    case 'D': return Parsed::Named(length, KeyName::kLeft, mods);
    case 'E': return Parsed::Named(length, KeyName::kBegin, mods);
    case 'H': return Parsed::Named(length, KeyName::kHome, mods);
    case 'F': return Parsed::Named(length, KeyName::kEnd, mods);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return Parsed::Named(length, FunctionKey(finalByte - 'P' + 1), mods);
    // rxvt's Ctrl+arrows.
    case 'a': return Parsed::Named(length, KeyName::kUp, static_cast<uint8_t>(mods | kModCtrl));
    case 'b': return Parsed::Named(length, KeyName::kDown, static_cast<uint8_t>(mods | kModCtrl));
    case 'c': return Parsed::Named(length, KeyName::kRight, static_cast<uint8_t>(mods | kModCtrl));
    case 'd': return Parsed::Named(length, KeyName::kLeft, static_cast<uint8_t>(mods | kModCtrl));
    // The keypad in application mode.
    case 'M': return Parsed::Named(length, KeyName::kEnter, mods);
    case 'u': return Parsed::Named(length, KeyName::kBegin, mods);
    case 'X': return Parsed::Character(length, '=', mods);
    default:
      if (finalByte >= 'j' && finalByte <= 'y') {
        static constexpr char kKeypad[] = "*+,-./0123456789";
        return Parsed::Character(length, static_cast<char32_t>(kKeypad[finalByte - 'j']), mods);
      }
      return Parsed::None(length);
  }
}

void KeyParser::Drain(bool final, std::vector<KeyToken>& out) {
  size_t pos = 0;
  while (pos < pending_.size()) {
    if (swallowing_) {
      size_t end = pos;
      while (end < pending_.size()) {
        const auto b = static_cast<uint8_t>(pending_[end]);
        if (IsParameter(b) || IsIntermediate(b)) {
          ++end;
          continue;
        }
        if (IsFinal(b)) ++end;
        swallowing_ = false;
        break;
      }
      if (end == pos) continue;  // the byte after the sequence starts afresh
      KeyToken token;
      token.bytes.assign(pending_, pos, end - pos);
      out.push_back(std::move(token));
      pos = end;
      continue;
    }
    const Parsed p = ParseAt(std::string_view(pending_).substr(pos), final);
    if (p.length == 0) break;
    KeyToken token;
    token.bytes.assign(pending_, pos, p.length);
    token.modifiers = p.modifiers;
    if (p.kind == Parsed::Kind::kName) {
      token.key = KeyNameCode(p.name, p.modifiers);
      token.scanCode = Row(p.name).scanCode;
    } else if (p.kind == Parsed::Kind::kCharacter) {
      token.key = CharacterCode(p.character, p.modifiers);
      token.scanCode = CharacterScanCode(p.character);
    }
    out.push_back(std::move(token));
    pos += p.length;
    if (p.overlong) swallowing_ = true;
  }
  pending_.erase(0, pos);
  // Only the end of an overlong sequence can be left after a final drain.
  if (final && !pending_.empty()) {
    KeyToken token;
    token.bytes = std::move(pending_);
    pending_.clear();
    out.push_back(std::move(token));
  }
  if (final) swallowing_ = false;
}

std::vector<KeyToken> KeyParser::Feed(std::string_view bytes, int64_t now) {
  std::vector<KeyToken> out = Tick(now);
  if (bytes.empty()) return out;
  pending_.append(bytes);
  pendingSince_ = now;
  Drain(false, out);
  return out;
}

std::vector<KeyToken> KeyParser::Tick(int64_t now) {
  std::vector<KeyToken> out;
  if (!pending_.empty() && now - pendingSince_ >= Delay()) Drain(true, out);
  return out;
}

int64_t KeyParser::Delay() const { return pending_ == "\x1b" ? settings_.loneEscDelay : settings_.escapeDelay; }

std::optional<int64_t> KeyParser::Deadline() const {
  if (pending_.empty()) return std::nullopt;
  return pendingSince_ + Delay();
}

}  // namespace tl

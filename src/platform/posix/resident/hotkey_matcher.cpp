/*
 * Splits the terminal's input into presses of the armed hot key and runs of bytes for the shell's
 * side. Feed and Tick both hand the parser's finished tokens to Sort, which asks IsHotKey about
 * those outside a paste. The paste state lives across calls, so a paste may arrive in several
 * reads.
 */
#include "platform/posix/resident/hotkey_matcher.h"

namespace tl {
namespace {

constexpr uint8_t kMaskRightShift = 1, kMaskLeftShift = 2, kMaskCtrl = 4, kMaskAlt = 8;

// The key an 8-bit form stands for: Esc followed by the control character.
std::optional<KeyToken> EightBitForm(const KeyToken& token) {
  const std::string& b = token.bytes;
  uint8_t c = 0;
  if (b.size() == 1 && static_cast<uint8_t>(b[0]) >= 0x80 && static_cast<uint8_t>(b[0]) < 0xA0) {
    c = static_cast<uint8_t>(b[0]);
  } else if (b.size() == 2 && static_cast<uint8_t>(b[0]) == 0xC2 && static_cast<uint8_t>(b[1]) >= 0x80 &&
             static_cast<uint8_t>(b[1]) < 0xA0) {
    c = static_cast<uint8_t>(b[1]);
  } else {
    return std::nullopt;
  }
  // A fresh parser reads the form, so the matcher's own parser keeps its state. The byte 0x88, for
  // one, becomes Esc 0x08, as 0x88 - 0x80 = 0x08.
  KeyParser parser;
  std::string form = "\x1b";
  form.push_back(static_cast<char>(c - 0x80));
  std::vector<KeyToken> tokens = parser.Feed(form, 0);
  if (tokens.size() != 1) return std::nullopt;
  return tokens.front();
}

}  // namespace

bool IsHotKey(const KeyToken& token, HotKey hotKey) {
  const uint8_t mask = static_cast<uint8_t>(hotKey >> 8);
  const uint8_t scan = static_cast<uint8_t>(hotKey & 0xFF);
  // 0x0C0E splits into mask 12 (Ctrl 4 and Alt 8) and scan code 14; with either half zero nothing
  // matches.
  if (mask == 0 || scan == 0) return false;
  uint8_t modifiers = token.modifiers;
  uint8_t scanCode = token.scanCode;
  if (scanCode == 0) {
    std::optional<KeyToken> eight = EightBitForm(token);
    if (!eight) return false;
    modifiers = eight->modifiers;
    scanCode = eight->scanCode;
  }
  // Ctrl+Backspace sends Ctrl+H, so Esc Ctrl+H is Ctrl+Alt+Backspace.
  if (token.bytes == "\x1b\x08") modifiers |= kModCtrl;
  if (scanCode != scan) return false;
  const bool shift = (mask & (kMaskLeftShift | kMaskRightShift)) != 0;
  return ((modifiers & kModShift) != 0) == shift && ((modifiers & kModCtrl) != 0) == ((mask & kMaskCtrl) != 0) &&
         ((modifiers & kModAlt) != 0) == ((mask & kMaskAlt) != 0);
}

HotKeyMatcher::Result HotKeyMatcher::Sort(const std::vector<KeyToken>& tokens, int64_t now) {
  Result result;
  // Checked before the new tokens are sorted, so the first key after a pause of more than 1000
  // already counts as typed.
  if (inPaste_ && now - lastPasted_ > kPastePause) inPaste_ = false;
  for (const KeyToken& token : tokens) {
    if (token.bytes == "\x1b[200~") inPaste_ = true;
    if (token.bytes == "\x1b[201~") inPaste_ = false;
    if (inPaste_) lastPasted_ = now;
    const bool hot = !inPaste_ && hotKey_ != 0 && IsHotKey(token, hotKey_);
    if (hot) {
      ++result.hotKeys;
    } else {
      result.passOn += token.bytes;
    }
    // Each press gets a piece of its own, while other neighbours join: a, b, hot key, c gives ab,
    // hot key, c.
    if (hot || result.pieces.empty() || result.pieces.back().hotKey) {
      result.pieces.push_back(Piece{hot, token.bytes});
    } else {
      result.pieces.back().bytes += token.bytes;
    }
  }
  return result;
}

HotKeyMatcher::Result HotKeyMatcher::Feed(std::string_view bytes, int64_t now) {
  return Sort(parser_.Feed(bytes, now), now);
}

HotKeyMatcher::Result HotKeyMatcher::Tick(int64_t now) { return Sort(parser_.Tick(now), now); }

}  // namespace tl

#include "platform/posix/resident/vt_parser.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tl {
namespace {

// The first byte at or after `from` that is not printable ASCII (0x20 to
// 0x7E), or `n`: 16 bytes looked at a time.
size_t EndOfPrintable(const unsigned char* p, size_t from, size_t n) {
  using Block = unsigned char __attribute__((vector_size(16)));
  size_t i = from;
  for (; i + 16 <= n; i += 16) {
    Block b;
    std::memcpy(&b, p + i, sizeof b);
    // Bytes below 0x20 wrap round to 0xE0 and above.
    const Block outside = (Block)(static_cast<Block>(b - 0x20) >= 0x5F);
    uint64_t lanes[2];
    std::memcpy(lanes, &outside, sizeof lanes);
    for (size_t k = 0; k < 2; ++k) {
      if (lanes[k] == 0) continue;
      const int bits = std::endian::native == std::endian::little ? std::countr_zero(lanes[k]) : std::countl_zero(lanes[k]);
      return i + 8 * k + static_cast<size_t>(bits / 8);
    }
  }
  while (i < n && p[i] >= 0x20 && p[i] < 0x7F) ++i;
  return i;
}

}  // namespace

void VtParser::Reset() {
  state_ = State::kGround;
  held_.clear();
  stringEscape_ = false;
  utf8Left_ = 0;
  Clear();
}

void VtParser::Clear() {
  seq_.count = 0;
  seq_.subParams = 0;
  seq_.prefix = 0;
  seq_.intermediateCount = 0;
  seq_.final = 0;
  paramStarted_ = false;
  lastWasSeparator_ = false;
  nextIsSub_ = false;
  invalid_ = false;
  number_ = 0;
}

void VtParser::Collect(char b) {
  // More intermediates than any sequence has: the sequence matches none.
  if (seq_.intermediateCount < VtSequence::kMaxIntermediates) {
    seq_.intermediates[seq_.intermediateCount] = b;
  }
  if (seq_.intermediateCount <= VtSequence::kMaxIntermediates) ++seq_.intermediateCount;
}

void VtParser::NewParam() {
  // Parameters past the last kept one are read and forgotten.
  if (seq_.count < VtSequence::kMaxParams) {
    seq_.params[seq_.count] = -1;
    if (nextIsSub_) seq_.subParams |= 1u << seq_.count;
    ++seq_.count;
  }
  nextIsSub_ = false;
  paramStarted_ = true;
  number_ = 0;
}

void VtParser::Digit(char b) {
  if (!paramStarted_) NewParam();
  lastWasSeparator_ = false;
  if (seq_.count == 0) return;
  // A number past what a terminal reads makes the sequence void; below
  // that, it is kept up to kMaxNumber, which is past any screen.
  number_ = std::min<int64_t>(number_ * 10 + (b - '0'), int64_t{1} << 40);
  if (number_ > 0x7FFFFFFF) invalid_ = true;
  int& p = seq_.params[seq_.count - 1];
  p = static_cast<int>(std::min<int64_t>(number_, VtSequence::kMaxNumber));
}

void VtParser::Separator(char b) {
  if (!paramStarted_) NewParam();
  paramStarted_ = false;
  lastWasSeparator_ = true;
  nextIsSub_ = b == ':';
}

void VtParser::Dispatch(VtActions& actions, bool csi) {
  if (seq_.intermediateCount > VtSequence::kMaxIntermediates || invalid_) return;
  if (csi) {
    if (lastWasSeparator_) NewParam();
    actions.Csi(seq_);
  } else {
    actions.Esc(seq_);
  }
}

bool VtParser::Utf8(unsigned char b, VtActions& actions) {
  if (utf8Left_ > 0) {
    if (b < utf8Lo_ || b > utf8Hi_) {
      // A broken character is dropped, as terminals drop it, and the byte
      // is read again on its own.
      utf8Left_ = 0;
      return false;
    }
    utf8Code_ = (utf8Code_ << 6) | (b & 0x3Fu);
    utf8Lo_ = 0x80;
    utf8Hi_ = 0xBF;
    if (--utf8Left_ == 0) actions.Print(static_cast<char32_t>(utf8Code_));
    return true;
  }
  utf8Lo_ = 0x80;
  utf8Hi_ = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    utf8Code_ = b & 0x1Fu;
    utf8Left_ = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    utf8Code_ = b & 0x0Fu;
    utf8Left_ = 2;
    if (b == 0xE0) utf8Lo_ = 0xA0;  // no overlong forms
    if (b == 0xED) utf8Hi_ = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    utf8Code_ = b & 0x07u;
    utf8Left_ = 3;
    if (b == 0xF0) utf8Lo_ = 0x90;
    if (b == 0xF4) utf8Hi_ = 0x8F;  // nothing past U+10FFFF
  }
  // Any other byte starts no character and is dropped.
  return true;
}

bool VtParser::Step(unsigned char b, VtActions& actions) {
  if (state_ == State::kString) {
    if (stringEscape_) {
      stringEscape_ = false;
      state_ = State::kGround;
      if (b == '\\') return true;  // ST
      // Any other escape sequence ends the string and starts.
      state_ = State::kEscape;
      Clear();
      return Step(b, actions);
    }
    if (b == 0x1B) {
      stringEscape_ = true;
    } else if (b == 0x07 || b == 0x18 || b == 0x1A) {
      state_ = State::kGround;
    }
    return true;
  }
  if (b == 0x1B) {
    state_ = State::kEscape;
    Clear();
    return true;
  }
  if (b == 0x18 || b == 0x1A) {
    state_ = State::kGround;
    return true;
  }
  if (b < 0x20) {
    // A control inside a sequence acts at once; the sequence goes on.
    actions.Execute(b);
    return true;
  }
  if (b == 0x7F) return true;
  // Bytes past ASCII inside a sequence are ignored, as tmux ignores them.
  if (b >= 0x80) return true;
  switch (state_) {
    case State::kEscape:
      if (b <= 0x2F) {
        Collect(static_cast<char>(b));
        state_ = State::kEscapeIntermediate;
      } else if (b == '[') {
        state_ = State::kCsiEntry;
      } else if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') {
        state_ = State::kString;
        stringEscape_ = false;
      } else {
        seq_.final = static_cast<char>(b);
        state_ = State::kGround;
        Dispatch(actions, false);
      }
      return true;
    case State::kEscapeIntermediate:
      if (b <= 0x2F) {
        Collect(static_cast<char>(b));
      } else {
        seq_.final = static_cast<char>(b);
        state_ = State::kGround;
        Dispatch(actions, false);
      }
      return true;
    case State::kCsiEntry:
    case State::kCsiParam:
      if (b >= '0' && b <= '9') {
        Digit(static_cast<char>(b));
        state_ = State::kCsiParam;
      } else if (b == ';' || b == ':') {
        Separator(static_cast<char>(b));
        state_ = State::kCsiParam;
      } else if (b >= 0x3C && b <= 0x3F) {
        if (state_ == State::kCsiEntry) {
          seq_.prefix = static_cast<char>(b);
          state_ = State::kCsiParam;
        } else {
          state_ = State::kCsiIgnore;
        }
      } else if (b <= 0x2F) {
        Collect(static_cast<char>(b));
        state_ = State::kCsiIntermediate;
      } else {
        seq_.final = static_cast<char>(b);
        state_ = State::kGround;
        Dispatch(actions, true);
      }
      return true;
    case State::kCsiIntermediate:
      if (b <= 0x2F) {
        Collect(static_cast<char>(b));
      } else if (b <= 0x3F) {
        state_ = State::kCsiIgnore;
      } else {
        seq_.final = static_cast<char>(b);
        state_ = State::kGround;
        Dispatch(actions, true);
      }
      return true;
    case State::kCsiIgnore:
      if (b >= 0x40) state_ = State::kGround;
      return true;
    case State::kGround:
    case State::kString:
      break;
  }
  return true;
}

void VtParser::Parse(std::string_view bytes, VtActions& actions) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    at_ = i;
    if (state_ != State::kGround) {
      // A character cut by a sequence is dropped.
      utf8Left_ = 0;
      if (!Step(b, actions)) {
        held_.clear();
        continue;
      }
      ++i;
      if (state_ == State::kGround) {
        held_.clear();
      } else if (b == 0x1B) {
        held_.assign(1, '\x1b');
      } else if (b >= 0x20 && held_.size() < kMaxHeld) {
        // Controls inside have acted already.
        held_ += static_cast<char>(b);
      }
      continue;
    }
    if (utf8Left_ > 0 || b >= 0x80) {
      const bool starting = utf8Left_ == 0;
      if (!Utf8(b, actions)) {
        held_.clear();
        continue;
      }
      ++i;
      if (utf8Left_ == 0) {
        held_.clear();
      } else if (starting) {
        held_.assign(1, static_cast<char>(b));
      } else {
        held_ += static_cast<char>(b);
      }
      continue;
    }
    if (b >= 0x20 && b < 0x7F) {
      const size_t end = EndOfPrintable(p, i + 1, n);
      actions.PrintAscii(std::string_view(bytes.data() + i, end - i));
      i = end;
      continue;
    }
    ++i;
    if (b == 0x1B) {
      state_ = State::kEscape;
      Clear();
      held_.assign(1, '\x1b');
    } else if (b != 0x7F) {
      actions.Execute(b);
    }
  }
}

}  // namespace tl

// Turns the bytes a terminal sends for key presses into the PC key codes
// of the viewer: 1..255 a code page 437 character, minus the PC scan code
// for keys without one (Up is -72).
//
// libtermkey does the parsing, as an abstract instance fed with bytes, so
// the decoder never touches a file descriptor and tests can drive it with
// byte strings. One table then maps libtermkey's keys to key codes.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

struct TermKey;

namespace tl {

class KeyDecoder {
 public:
  // `term` is the terminal type (the value of TERM); its terminfo entry
  // adds the key sequences that only that terminal sends, such as the Linux
  // console's F1..F5 (ESC [ [ A .. ESC [ [ E).
  explicit KeyDecoder(std::string_view term);
  ~KeyDecoder();
  KeyDecoder(const KeyDecoder&) = delete;
  KeyDecoder& operator=(const KeyDecoder&) = delete;

  // Bytes read from the terminal.
  void Push(std::string_view bytes);

  // The next key, or 0 when the bytes so far hold no complete key. Keys
  // without a key code (mouse reports, characters outside code page 437,
  // unknown sequences) are skipped. With `force`, an incomplete sequence
  // is taken as it stands: a lone ESC becomes Esc.
  KeyCode Next(bool force);

  // Bytes are waiting that Next has not taken yet.
  bool HasInput() const { return hasInput_; }
  // The bytes waiting are the start of a sequence that may go on: the
  // caller forces it after a short wait (about 25 ms).
  bool Partial() const { return partial_; }

 private:
  void Feed();

  TermKey* tk_ = nullptr;
  std::string backlog_;  // bytes that did not fit into libtermkey's buffer
  bool hasInput_ = false;
  bool partial_ = false;
  // The Linux console sends F1..F5 as ESC [ [ A..E; libtermkey reads that
  // as the sequence ESC [ [ followed by a letter.
  bool linuxFunctionKey_ = false;
};

}  // namespace tl

// Whatever the shell's side writes and the terminal sends, in any order and
// cut anywhere: the model gets every byte the shell's side wrote, in order;
// the terminal gets them too, with nothing but position reports added; and
// nothing the terminal sent is lost but the answers taken out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/posix/resident/width_query.h"

namespace {

void Require(bool ok) {
  if (!ok) abort();
}

std::string WithoutQueries(std::string s) {
  for (size_t at; (at = s.find("\x1b[6n")) != std::string::npos;) s.erase(at, 4);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tl::TerminalWidths widths;
  tl::WidthQuery query(widths);
  std::string shell, terminal, model, sent, keys;
  int64_t now = 0;
  size_t at = 0;
  // Each step: a byte that says who and how much, then the bytes.
  while (at < size) {
    const uint8_t step = data[at++];
    const size_t n = std::min<size_t>(step >> 2, size - at);
    const std::string_view bytes(reinterpret_cast<const char*>(data + at), n);
    at += n;
    now += step & 1 ? 600 : 7;
    tl::WidthQuery::Input in;
    switch (step & 3) {
      case 0:
      case 1: {
        if (query.Waiting()) break;  // the pty is not read meanwhile
        shell.append(bytes);
        tl::WidthQuery::Output out = query.FromShell(bytes, now);
        terminal += out.terminal;
        model += out.model;
        break;
      }
      case 2:
        sent.append(bytes);
        in = query.FromTerminal(bytes, now);
        break;
      default:
        if (query.Deadline()) in = query.Tick(*query.Deadline());
        break;
    }
    keys += in.keys;
    model += in.model;
    Require(!query.Waiting() || query.Deadline().has_value());
  }
  tl::WidthQuery::Input last = query.Flush();
  keys += last.keys;
  model += last.model;
  Require(model == shell);
  Require(WithoutQueries(terminal) == WithoutQueries(shell));
  Require(keys.size() <= sent.size());
  // What is left out of the keys is whole answers: "ESC [ n ; n R".
  size_t k = 0;
  for (size_t i = 0; i < sent.size();) {
    if (k < keys.size() && keys[k] == sent[i]) {
      ++k;
      ++i;
      continue;
    }
    Require(sent[i] == '\x1b');
    const size_t end = sent.find('R', i);
    Require(end != std::string::npos && end - i <= 14);
    i = end + 1;
  }
  Require(k == keys.size());
  return 0;
}

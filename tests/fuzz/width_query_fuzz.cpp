// Whatever the shell's side writes and the terminal sends, in any order and
// cut anywhere: the model gets every byte the shell's side wrote, in order;
// the terminal gets them too, with nothing but position reports added; and
// nothing the terminal sent is lost but the answers taken out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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
  // What is left out of the keys is whole answers ("ESC [ n ; n R"): some
  // way through what was sent takes each byte as a key or as part of one.
  auto answerAt = [&](size_t i) -> size_t {
    if (sent.compare(i, 2, "\x1b[") != 0) return 0;
    size_t j = i + 2;
    for (int n = 0; n < 2; ++n) {
      const size_t from = j;
      while (j < sent.size() && j - from < 6 && sent[j] >= '0' && sent[j] <= '9') ++j;
      if (j == from || j - from > 5 || j >= sent.size() || sent[j] != (n == 0 ? ';' : 'R')) return 0;
      ++j;
    }
    return j - i;
  };
  std::vector<std::vector<size_t>> reach(sent.size() + 1);
  reach[0].push_back(0);
  for (size_t i = 0; i < sent.size(); ++i) {
    std::sort(reach[i].begin(), reach[i].end());
    reach[i].erase(std::unique(reach[i].begin(), reach[i].end()), reach[i].end());
    const size_t answer = answerAt(i);
    for (size_t k : reach[i]) {
      if (k < keys.size() && keys[k] == sent[i]) reach[i + 1].push_back(k + 1);
      if (answer > 0) reach[i + answer].push_back(k);
    }
  }
  Require(std::find(reach[sent.size()].begin(), reach[sent.size()].end(), keys.size()) != reach[sent.size()].end());
  return 0;
}

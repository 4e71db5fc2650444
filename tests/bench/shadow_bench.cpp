// Speed of the resident copy's terminal model: output as the pty hands it
// to the relay (LF made CR LF, pieces of 4 KiB) through the width scan and
// into an 80x25 screen with its history.
//
//   build/tests/tomelark_bench --benchmark_filter=Shadow
//
// Generated lines with a bold word (the text the relay benchmark cats), and
// the GPL's text as Debian ships it.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/posix/resident/shadow_screen.h"
#include "platform/posix/resident/width_query.h"

namespace {

std::string AsThePtyGivesIt(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void FeedModel(benchmark::State& state, const std::string& text) {
  if (text.empty()) {
    state.SkipWithError("no text");
    return;
  }
  // About 8 MB a round.
  std::string output;
  while (output.size() < (8u << 20)) output += text;
  int64_t bytes = 0;
  for (auto _ : state) {
    tl::TerminalWidths widths;
    tl::WidthQuery query(widths);
    tl::ShadowScreen screen(25, 80, &widths);
    for (size_t at = 0; at < output.size(); at += 4096) {
      const tl::WidthQuery::Output out = query.FromShell(std::string_view(output).substr(at, 4096), 0);
      screen.Write(out.model);
    }
    benchmark::DoNotOptimize(screen.CellAt(0, 0));
    bytes += static_cast<int64_t>(output.size());
  }
  state.SetBytesProcessed(bytes);
}

void BM_ShadowGenerated(benchmark::State& state) {
  std::string line = "The quick brown fox jumps over the lazy dog 0123456789 \x1b[1mbold\x1b[0m.\n";
  std::string text;
  for (int i = 0; i < 1000; ++i) text += line;
  FeedModel(state, AsThePtyGivesIt(text));
}
BENCHMARK(BM_ShadowGenerated)->Unit(benchmark::kMillisecond);

void BM_ShadowLicence(benchmark::State& state) {
  std::ifstream in("/usr/share/common-licenses/GPL-3", std::ios::binary);
  FeedModel(state, AsThePtyGivesIt(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())));
}
BENCHMARK(BM_ShadowLicence)->Unit(benchmark::kMillisecond);

}  // namespace

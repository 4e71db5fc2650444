// Speed of the search and of a page step in the viewer.
//
//   build/tests/tomelark_bench
//   TOMELARK_BENCH_DOC=/tmp/big build/tests/tomelark_bench   (also writes the document)
//
// tests/bench/compare_grep.sh runs the search next to grep over the same text.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "fixture.h"
#include "platform/posix/terminal_renderer.h"

namespace {

// 8190 pages of 59 lines of varied text: words of a small vocabulary in
// lines of 0 to about 100 characters, some blank, some indented, some
// with box-drawing characters.
const std::vector<uint8_t>& BigDocument() {
  static const std::vector<uint8_t> file = [] {
    static const char* words[] = {"the", "viewer", "document", "page", "screen", "Tomelark", "search",
                                  "print", "margin", "colour", "window", "line", "key", "menu",
                                  "resident", "hot", "of", "and", "to", "in", "a", "is", "for"};
    std::mt19937 rng(1234);
    std::vector<tlb::Page> pages(tl::kMaxPages);
    for (tlb::Page& page : pages) {
      for (int l = 0; l < 59; ++l) {
        std::string line;
        int kind = static_cast<int>(rng() % 10);
        if (kind == 0) {
          page.push_back(line);
          continue;
        }
        if (kind == 1) line = "    ";
        if (kind == 2) line = "\xB3 ";
        size_t target = 20 + rng() % 80;
        while (line.size() < target) {
          line += words[rng() % (sizeof words / sizeof *words)];
          line += (rng() % 8 == 0) ? ".  " : " ";
        }
        page.push_back(line);
      }
    }
    tlb::Options options = tltest::DefaultOptions();
    std::vector<uint8_t> bytes = tltest::ProgramFile(pages, options);
    if (const char* path = std::getenv("TOMELARK_BENCH_DOC")) {
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
    }
    return bytes;
  }();
  return file;
}

struct Session {
  tl::TestingPlatform platform;
  tl::Program prog{platform};
  Session() {
    platform.SetProgram(tltest::kProgramPath, BigDocument());
    platform.SetKeyCap(1 << 30);
    prog.document.programPath = tltest::kProgramPath;
    tl::OpenDocument(prog);
    tl::ReadPageTable(prog);
    tl::AllocateLineWindow(prog);
    prog.viewer.lastTop = tl::PageStride(prog) * prog.document.trailer.pageCount - 21;
    tl::ViewerSettle(prog);
  }
};

// The whole document searched from the first line without a hit, then the
// view put back (the no-match message is answered at once).
void BM_SearchWithoutHit(benchmark::State& state) {
  Session s;
  s.prog.search.searchText = "ZEBRA CROSSING";
  int64_t lines = 0;
  for (auto _ : state) {
    s.prog.search.resumeLine = 0;
    s.prog.viewer.topLine = 1;
    tl::RunSearch(s.prog);
    lines += static_cast<int64_t>(s.prog.document.trailer.pageCount) * 59;
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(BigDocument().size()) * state.iterations());
}
BENCHMARK(BM_SearchWithoutHit)->Unit(benchmark::kMillisecond);

// One PgDn: bounds, window reload, indicator, text rows, and the frame
// sent to the terminal.
void BM_PageDown(benchmark::State& state) {
  Session s;
  tl::TerminalRenderer renderer;
  std::string out;
  renderer.Render(s.platform.VideoCells(), s.platform.Cursor(), out);
  int64_t bytes = 0, reads = 0, steps = 0;
  for (auto _ : state) {
    if (s.prog.viewer.topLine + 22 >= s.prog.viewer.lastTop - 1) {
      state.PauseTiming();
      s.prog.viewer.topLine = 1;
      tl::ViewerSettle(s.prog);
      out.clear();
      renderer.Render(s.platform.VideoCells(), s.platform.Cursor(), out);
      state.ResumeTiming();
    }
    int32_t readsBefore = s.prog.window.pagesRead;
    s.prog.viewer.topLine += 22;
    tl::ViewerSettle(s.prog);
    out.clear();
    renderer.Render(s.platform.VideoCells(), s.platform.Cursor(), out);
    bytes += static_cast<int64_t>(out.size());
    reads += s.prog.window.pagesRead - readsBefore;
    ++steps;
  }
  state.counters["page_reads/step"] = static_cast<double>(reads) / static_cast<double>(steps);
  state.counters["tty_bytes/step"] = static_cast<double>(bytes) / static_cast<double>(steps);
}
BENCHMARK(BM_PageDown);

}  // namespace

BENCHMARK_MAIN();

// Speed of the line decoder, the search and a page step in the viewer.
//
//   build/tests/tomelark_bench
//   TOMELARK_BENCH_DOC=/tmp/big build/tests/tomelark_bench    (also writes its document)
//   TOMELARK_BENCH_INPUT=FILE build/tests/tomelark_bench       (runs on a built document)
//
// The search benchmarks that read the document from its file through the
// Linux platform need a terminal (/dev/tty) for its keyboard polling.
// bench/compare runs these next to grep and memcpy.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "document/codec.h"
#include "fixture.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/terminal/terminal_renderer.h"

namespace {

// 8190 pages of 59 lines of varied text: words of a small vocabulary in
// lines of 0 to about 100 characters, some blank, some indented, some
// with box-drawing characters. Or the document named by
// TOMELARK_BENCH_INPUT.
const std::vector<uint8_t>& BigDocument() {
  static const std::vector<uint8_t> file = [] {
    if (const char* input = std::getenv("TOMELARK_BENCH_INPUT")) {
      std::ifstream in(input, std::ios::binary);
      return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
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
    tltest::Open(prog);
    tl::ReadPageTable(prog.document);
    tl::AllocateLineWindow(prog.window);
    prog.viewer.lastTop = tl::PageStride(prog.document) * prog.document.trailer.pageCount - 21;
    tltest::ViewerSettle(prog);
  }
};

// Every stored line of the document, as views into its pages' bytes,
// which lie one after another as in the file.
struct StoredText {
  std::string bytes;
  std::vector<std::string_view> lines;
  StoredText() {
    Session s;
    const int lpp = s.prog.document.trailer.linesPerPage;
    std::vector<std::pair<size_t, size_t>> spans;
    const int16_t block = s.platform.AllocateBlock(tl::kMaxSlotBytes);
    for (int16_t page = 1; page <= s.prog.document.trailer.pageCount; ++page) {
      const uint16_t read = tl::ReadPageBytes(s.prog.document, block, page);
      const std::string pageBytes(reinterpret_cast<const char*>(s.platform.BlockBytes(block)), read);
      const size_t base = bytes.size();
      bytes += pageBytes;
      const size_t count = std::min<size_t>(tl::PageRecordOf(s.prog.document, page).lineCount, pageBytes.size());
      size_t cursor = count;
      for (size_t i = 0; i < count && i < static_cast<size_t>(lpp) && cursor < pageBytes.size(); ++i) {
        const size_t n = std::min<size_t>(static_cast<uint8_t>(pageBytes[i]), pageBytes.size() - cursor);
        spans.emplace_back(base + cursor, n);
        cursor += n;
      }
    }
    for (auto [at, n] : spans) lines.emplace_back(bytes.data() + at, n);
  }
};

// All lines decoded, one call per line, into one line buffer: the decoder
// itself, as the search uses it.
void BM_DecodeLine(benchmark::State& state) {
  const StoredText text;
  char out[tl::kDecodeBufferSize];
  int64_t bytes = 0;
  for (auto _ : state) {
    for (std::string_view line : text.lines) {
      bytes += static_cast<int64_t>(tl::DecodeLineTo(line, out));
      benchmark::DoNotOptimize(out);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DecodeLine)->Unit(benchmark::kMillisecond);

// The same into a string that keeps its room, as a page window line.
void BM_DecodeLineIntoString(benchmark::State& state) {
  const StoredText text;
  std::string out;
  int64_t bytes = 0;
  for (auto _ : state) {
    for (std::string_view line : text.lines) {
      tl::DecodeLineInto(line, out);
      bytes += static_cast<int64_t>(out.size());
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DecodeLineIntoString)->Unit(benchmark::kMillisecond);

// The reference for the decoder: memcpy of each decoded line, one call per
// line, from the decoded text laid out line after line.
void BM_CopyDecodedLine(benchmark::State& state) {
  const StoredText text;
  std::string decoded;
  std::vector<std::pair<size_t, size_t>> spans;
  for (std::string_view line : text.lines) {
    const std::string d = tl::DecodeLine(line);
    spans.emplace_back(decoded.size(), d.size());
    decoded += d;
  }
  std::string out(256, ' ');
  int64_t bytes = 0;
  for (auto _ : state) {
    for (auto [at, n] : spans) {
      std::memcpy(out.data(), decoded.data() + at, n);
      bytes += static_cast<int64_t>(n);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CopyDecodedLine)->Unit(benchmark::kMillisecond);

// The Linux platform reading the document from its file, with its own
// keyboard polling; only the wait for a key at the no-match message is
// answered here, with Return.
class FilePlatform final : public tl::Platform {
 public:
  FilePlatform() : posix_(1, argv_) {}
  bool HasTerminal() const { return posix_.HasTerminal(); }

  int16_t OpenRead(std::string_view path) override { return posix_.OpenRead(path); }
  int16_t CreateFile(std::string_view path) override { return posix_.CreateFile(path); }
  int32_t ReadFile(int16_t h, uint8_t* b, int32_t n) override { return posix_.ReadFile(h, b, n); }
  int32_t WriteFile(int16_t h, const uint8_t* b, int32_t n) override { return posix_.WriteFile(h, b, n); }
  bool SeekFile(int16_t h, int32_t offset) override { return posix_.SeekFile(h, offset); }
  int32_t FileLength(int16_t h) override { return posix_.FileLength(h); }
  bool CloseFile(int16_t h) override { return posix_.CloseFile(h); }
  std::span<const uint8_t> MapFile(int16_t h) override { return posix_.MapFile(h); }
  // At once: the program takes the mapping down after the frame, but
  // every search here pays for it.
  void UnmapFile(int16_t h) override {
    posix_.UnmapFile(h);
    posix_.UnmapWaiting();
  }
  void WriteConsole(std::string_view) override {}
  std::string ProgramPath() override { return std::string(); }
  std::string CommandTail() override { return std::string(); }
  uint16_t* VideoCells() override { return cells_.data(); }
  bool MonochromeSegment() override { return false; }
  tl::CursorState GetCursor() override { return cursor_; }
  void SetCursorPosition(uint16_t position) override { cursor_.position = position; }
  void SetCursorShape(uint16_t shape) override { cursor_.shape = shape; }
  void Beep() override {}
  int16_t DisplayType() override { return 7; }
  void ScreenSaved() override {}
  void ScreenRestored() override {}
  tl::KeyCode ReadKey() override {
    if (answer_) {
      answer_ = false;
      return 13;
    }
    return posix_.ReadKey();
  }
  void WaitForInput() override { answer_ = true; }

 private:
  char arg0_[16] = "tomelark_bench";
  char* argv_[2] = {arg0_, nullptr};
  tl::PosixPlatform posix_;
  std::array<uint16_t, tl::kScreenCells> cells_{};
  tl::CursorState cursor_;
  bool answer_ = false;
};

// The whole document searched from the first line without a hit, then the
// view put back (the no-match message is answered at once). From memory
// on the testing platform, and from the file on the Linux platform.
void SearchWithoutHit(benchmark::State& state, tl::Program& prog, const char* needle) {
  prog.search.searchText = needle;
  int64_t lines = 0;
  for (auto _ : state) {
    prog.search.resumeLine = 0;
    prog.viewer.topLine = 1;
    tltest::SearchInView(prog, false);
    if (prog.viewer.hitColumn != 0) {
      state.SkipWithError("the needle was found");
      break;
    }
    lines += static_cast<int64_t>(prog.document.trailer.pageCount) * prog.document.trailer.linesPerPage;
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(BigDocument().size()) * state.iterations());
}

void BM_SearchWithoutHit(benchmark::State& state, const char* needle) {
  Session s;
  SearchWithoutHit(state, s.prog, needle);
}
BENCHMARK_CAPTURE(BM_SearchWithoutHit, zebra_crossing, "ZEBRA CROSSING")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchWithoutHit, the_zebra, "THE ZEBRA")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchWithoutHit, tenor_sail, "TENOR SAIL")->Unit(benchmark::kMillisecond);

void BM_SearchFileWithoutHit(benchmark::State& state, const char* needle) {
  const char* input = std::getenv("TOMELARK_BENCH_INPUT");
  if (input == nullptr) {
    state.SkipWithError("needs TOMELARK_BENCH_INPUT, a built document");
    return;
  }
  FilePlatform platform;
  if (!platform.HasTerminal()) {
    state.SkipWithError("needs a terminal for the keyboard polling");
    return;
  }
  tl::Program prog{platform};
  prog.document.programPath = input;
  tltest::Open(prog);
  tl::ReadPageTable(prog.document);
  tl::AllocateLineWindow(prog.window);
  prog.viewer.lastTop = tl::PageStride(prog.document) * prog.document.trailer.pageCount - 21;
  tltest::ViewerSettle(prog);
  SearchWithoutHit(state, prog, needle);
}
BENCHMARK_CAPTURE(BM_SearchFileWithoutHit, zebra_crossing, "ZEBRA CROSSING")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchFileWithoutHit, the_zebra, "THE ZEBRA")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchFileWithoutHit, tenor_sail, "TENOR SAIL")->Unit(benchmark::kMillisecond);

// The search from the first line for the text in TOMELARK_BENCH_NEEDLE, to
// its first hit or to the end, through the Linux platform.
void BM_SearchFile(benchmark::State& state) {
  const char* input = std::getenv("TOMELARK_BENCH_INPUT");
  const char* needle = std::getenv("TOMELARK_BENCH_NEEDLE");
  if (input == nullptr || needle == nullptr) {
    state.SkipWithError("needs TOMELARK_BENCH_INPUT, a built document, and TOMELARK_BENCH_NEEDLE");
    return;
  }
  FilePlatform platform;
  if (!platform.HasTerminal()) {
    state.SkipWithError("needs a terminal for the keyboard polling");
    return;
  }
  tl::Program prog{platform};
  prog.document.programPath = input;
  tltest::Open(prog);
  tl::ReadPageTable(prog.document);
  tl::AllocateLineWindow(prog.window);
  prog.viewer.lastTop = tl::PageStride(prog.document) * prog.document.trailer.pageCount - 21;
  tltest::ViewerSettle(prog);
  prog.search.searchText = needle;
  int32_t hitLine = 0;
  for (auto _ : state) {
    prog.search.resumeLine = 0;
    prog.viewer.topLine = 1;
    prog.viewer.hitColumn = 0;
    tltest::SearchInView(prog, false);
    hitLine = prog.viewer.hitColumn != 0 ? prog.viewer.hitLine : 0;
  }
  state.counters["hit_line"] = static_cast<double>(hitLine);
}
BENCHMARK(BM_SearchFile)->Unit(benchmark::kMillisecond);

// The limit of any search: one pass over the stored bytes of all pages,
// the file mapped into memory, each byte looked at once.
void BM_ReadStoredBytes(benchmark::State& state) {
  const char* input = std::getenv("TOMELARK_BENCH_INPUT");
  if (input == nullptr) {
    state.SkipWithError("needs TOMELARK_BENCH_INPUT, a built document");
    return;
  }
  FilePlatform platform;
  tl::Program prog{platform};
  prog.document.programPath = input;
  tltest::Open(prog);
  tl::ReadPageTable(prog.document);
  const tl::PageRecord first = tl::PageRecordOf(prog.document, 1);
  const size_t from = first.position - 1, to = prog.document.trailer.indexPosition - 1;
  for (auto _ : state) {
    // Mapped afresh each time, as the search maps it.
    const std::span<const uint8_t> bytes = platform.MapFile(prog.document.file);
    if (bytes.size() < to) {
      state.SkipWithError("the document cannot be mapped");
      break;
    }
    // A byte the builder never writes as a lead byte, looked for to the
    // end, with the C library's own fast scan.
    size_t seen = 0;
    for (const uint8_t* p = bytes.data() + from; p < bytes.data() + to; ++p, ++seen) {
      p = static_cast<const uint8_t*>(std::memchr(p, 0xFE, static_cast<size_t>(bytes.data() + to - p)));
      if (p == nullptr) break;
    }
    benchmark::DoNotOptimize(seen);
    platform.UnmapFile(prog.document.file);
  }
  state.SetBytesProcessed(static_cast<int64_t>(to - from) * state.iterations());
}
BENCHMARK(BM_ReadStoredBytes)->Unit(benchmark::kMillisecond);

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
      tltest::ViewerSettle(s.prog);
      out.clear();
      renderer.Render(s.platform.VideoCells(), s.platform.Cursor(), out);
      state.ResumeTiming();
    }
    int32_t readsBefore = s.prog.window.pagesRead;
    s.prog.viewer.topLine += 22;
    tltest::ViewerSettle(s.prog);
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

// One line down: no page read, every text row drawn again from the page
// window (its lines decoded as they are drawn), and the frame sent to the
// terminal.
void BM_LineDown(benchmark::State& state) {
  Session s;
  tl::TerminalRenderer renderer;
  std::string out;
  renderer.Render(s.platform.VideoCells(), s.platform.Cursor(), out);
  int64_t bytes = 0, steps = 0;
  for (auto _ : state) {
    if (s.prog.viewer.topLine + 1 >= s.prog.viewer.lastTop - 1) {
      state.PauseTiming();
      s.prog.viewer.topLine = 1;
      tltest::ViewerSettle(s.prog);
      out.clear();
      renderer.Render(s.platform.VideoCells(), s.platform.Cursor(), out);
      state.ResumeTiming();
    }
    s.prog.viewer.topLine += 1;
    tltest::ViewerSettle(s.prog);
    out.clear();
    renderer.Render(s.platform.VideoCells(), s.platform.Cursor(), out);
    bytes += static_cast<int64_t>(out.size());
    ++steps;
  }
  state.counters["tty_bytes/step"] = static_cast<double>(bytes) / static_cast<double>(steps);
}
BENCHMARK(BM_LineDown);

}  // namespace

BENCHMARK_MAIN();

// Fuzzes the viewer over a whole document file: a random walk of moves,
// pans, page jumps, searches and prints over the page window, on the
// testing platform. At every wait for a key the view state is checked:
// the top line stays within the document, and whenever the viewer waits
// for its next key the 23 text rows show the window's lines for the top
// line and, for a document the builder can read back, the document's own
// lines there. The sanitizers see anything read or written out of bounds.
//
// Input: byte 0 chooses the document's form (bit 0: the rest is a program
// file as it stands, damaged or not; otherwise the rest is text for the
// builder, with a separator line after every page when bit 1 is set and
// the main menu skipped when bit 2 is set); bits 3 and 4 choose how the
// search reads the file: by reads, or mapped into memory whole, or mapped
// short of its end by byte 1 times 97 bytes, or through the page window;
// byte 1 is the builder's lines per page; byte 2 the number of walk keys
// that follow.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/program.h"
#include "app/startup.h"
#include "builder.h"
#include "platform/testing/testing_platform.h"

namespace {

using namespace tl::key;

constexpr const char* kPath = "/opt/tomelark/walk";

// The walk's keys: the viewer's keys, the keys of its prompts and some
// characters to type into them.
constexpr tl::KeyCode kWalkKeys[] = {
    kUp, kDown, kPgUp, kPgDn, kHome, kEnd, kLeft, kRight, kTab, kShiftTab, kCtrlLeft, kCtrlRight,
    kF3, kSpace, kF4, kF2, kEnter, kEsc, kBackspace, kDel, 'f', 'b', 'P', 'C', '1', '2', '3', '9',
    'L', 'e', '=', '0'};

[[noreturn]] void Fail(const char* what, int32_t detail) {
  std::fprintf(stderr, "viewer fuzz: %s (%d)\n", what, static_cast<int>(detail));
  std::abort();
}

// Row text for a line, as the viewer shows it panned to hOffset.
std::string RowFor(std::string_view line, int32_t hOffset) {
  std::string row;
  if (hOffset <= 1) {
    row = std::string(line.substr(0, std::min<size_t>(line.size(), 80)));
  } else {
    row = "\xAE";
    if (line.size() > static_cast<size_t>(hOffset)) row += line.substr(static_cast<size_t>(hOffset));
  }
  row.resize(80, ' ');
  if (line.size() > static_cast<size_t>(hOffset) + 79) row[79] = '\xAF';
  return row;
}

struct Walk {
  tl::TestingPlatform& platform;
  tl::Program& prog;
  const std::vector<tlb::Page>* document;  // the pages when the builder reads them back
  int32_t linesPerPage = 0;
  int32_t separator = 0;

  // Document line L: its page's text line, an empty line past the page's
  // lines, or the separator line.
  std::string DocumentLine(int32_t line) const {
    const int32_t stride = linesPerPage + separator;
    const auto page = static_cast<size_t>((line - 1) / stride);
    const int32_t inPage = (line - 1) % stride;
    if (inPage == linesPerPage) return std::string(tl::kSeparatorLength, '=');
    const tlb::Page& lines = (*document)[page];
    return static_cast<size_t>(inPage) < lines.size() ? lines[static_cast<size_t>(inPage)] : "";
  }

  void Check() const {
    const tl::ViewerState& v = prog.viewer;
    if (!v.viewerActive) return;
    if (v.topLine < 1 || v.topLine > std::max<int32_t>(1, v.lastTop - 1)) Fail("top line out of bounds", v.topLine);
    if (v.hOffset < 1 || v.hOffset > v.hOffsetMax) Fail("horizontal offset out of bounds", v.hOffset);
    // The viewer's own wait for the next key: the key bar shows, the
    // cursor is hidden and the text is drawn for this top line.
    // The message row from column 2.
    const std::string bar = platform.RowText(prog.screen.BottomRow()).substr(1);
    const bool waitingInViewer = (platform.GetCursor().shape & 0x2000) != 0 && v.lastDrawnTop == v.topLine &&
                                 (bar.rfind(" F1-Help", 0) == 0 || bar.rfind(" SPACE BAR", 0) == 0);
    if (!waitingInViewer) return;
    const tl::PageWindow& w = prog.window;
    if (!tl::WindowHoldsLines(w)) Fail("text drawn from an empty window", v.topLine);
    const int32_t pageCount = prog.document.trailer.pageCount;
    const int32_t stride = tl::PageStride(prog.document);
    for (int row = 2; row <= 24; ++row) {
      const int32_t line = v.topLine + row - 2;
      const int32_t index = line - w.windowFirstLine + 1;
      const bool inDocument = line <= stride * pageCount;
      if (inDocument && (index < 1 || index > tl::WindowSpan(prog.window))) Fail("row outside the window", row);
      const std::string shown = platform.RowText(row);
      if (shown != RowFor(inDocument ? tl::WindowLine(prog.window, index) : "", v.hOffset)) {
        Fail("row differs from the window", row);
      }
      if (document != nullptr && inDocument && shown != RowFor(DocumentLine(line), v.hOffset)) {
        Fail("row differs from the document", row);
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t form = data[0];
  const int linesPerPage = data[1] == 0 ? 59 : data[1];
  const size_t keyCount = std::min<size_t>(data[2], size - 3);
  const std::span<const uint8_t> keys(data + 3, keyCount);
  const std::span<const uint8_t> rest(data + 3 + keyCount, size - 3 - keyCount);

  std::vector<uint8_t> file;
  std::vector<tlb::Page> pages;
  tl::DocTrailer trailer;
  std::vector<tl::PageRecord> records;
  std::string error;
  const std::vector<uint8_t> exe = {'M', 'Z', ' ', 'v', 'i', 'e', 'w', 'e', 'r'};
  if (form & 1) {
    file.assign(rest.begin(), rest.end());
    if (!tlb::ReadDocument(file, trailer, records, pages, error)) pages.clear();
  } else {
    std::vector<std::string> warnings;
    pages = tlb::PaginateText(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()),
                              linesPerPage, warnings);
    if (pages.size() > static_cast<size_t>(tl::kMaxPages)) return 0;
    tlb::Options options;
    options.title = "Walk";
    options.shortTitle = "Walk";
    options.fileName = "WALK";
    options.linesPerPage = linesPerPage;
    options.separator = (form & 2) != 0;
    options.skipMenu = (form & 4) != 0;
    options.print = true;
    file = tlb::AttachDocument(exe, pages, options);
    if (!tlb::ReadDocument(file, trailer, records, pages, error)) Fail("builder output unreadable", 0);
  }

  tl::TestingPlatform platform;
  platform.SetProgram(kPath, file);
  tl::TestingPlatform::Faults faults;
  switch ((form >> 3) & 3) {
    case 1: faults.mapBytes = static_cast<int32_t>(file.size()); break;
    case 2: faults.mapBytes = std::max<int32_t>(0, static_cast<int32_t>(file.size()) - data[1] * 97); break;
    case 3: platform.SetRoomToReadAhead(false); break;
    default: break;
  }
  platform.SetFaults(kPath, faults);
  tl::Program prog(platform);
  Walk walk{platform, prog, pages.empty() ? nullptr : &pages, trailer.linesPerPage,
            trailer.pageSeparator != 0 ? 1 : 0};
  platform.EndsAnywhere();
  platform.Check([&walk] { walk.Check(); });
  platform.Keys({'1'});  // from the main menu into the viewer
  for (uint8_t k : keys) {
    platform.Check([&walk] { walk.Check(); });
    platform.Keys({kWalkKeys[k % std::size(kWalkKeys)]});
  }
  // Then out: Esc leaves every screen, and the menu's 4 ends the program.
  platform.Keys({kEsc, kEsc, kEsc, '4'});
  platform.SetKeyCap(static_cast<int>(keys.size()) + 64);

  if (!tl::StartUp(prog)) {
    tl::Dispatch(prog, tl::Activate(prog));
    tl::ExitProgram(prog);
  }
  if (platform.OpenFiles() != 0) Fail("files left open", platform.OpenFiles());
  if (platform.MappedFiles() != 0) Fail("files left mapped", platform.MappedFiles());
  return 0;
}

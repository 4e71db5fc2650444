// Documents for the tests, made with the builder's library, and a way to
// run the whole program on the testing platform.
#pragma once

#include <cstdint>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "app/program.h"
#include "document/codec.h"
#include "document/stored_page.h"
#include "viewer/layout.h"
#include "builder.h"
#include "platform/testing/testing_platform.h"

namespace tltest {

inline const std::string kProgramPath = "/opt/tomelark/manual";

// Stand-in for the executable part of a program file.
inline std::vector<uint8_t> FakeExecutable() {
  std::string text = "MZ this stands for the viewer's own executable part";
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Page p, line l reads "P<p> L<l>" followed by `tail`.
inline std::vector<tlb::Page> NumberedPages(int pages, int lines, const std::string& tail = "") {
  std::vector<tlb::Page> result(static_cast<size_t>(pages));
  for (int p = 1; p <= pages; ++p) {
    for (int l = 1; l <= lines; ++l) {
      result[static_cast<size_t>(p - 1)].push_back("P" + std::to_string(p) + " L" + std::to_string(l) + tail);
    }
  }
  return result;
}

inline tlb::Options DefaultOptions(int linesPerPage = 59, bool separator = true) {
  tlb::Options o;
  o.title = "Test Document";
  o.shortTitle = "Test";
  o.fileName = "MANUAL";
  o.linesPerPage = linesPerPage;
  o.separator = separator;
  return o;
}

inline std::vector<uint8_t> ProgramFile(const std::vector<tlb::Page>& pages, const tlb::Options& options) {
  return tlb::AttachDocument(FakeExecutable(), pages, options);
}

// A program file for the platform to run.
inline void Install(tl::TestingPlatform& platform, const std::vector<tlb::Page>& pages,
                    const tlb::Options& options) {
  platform.SetProgram(kProgramPath, ProgramFile(pages, options));
}

inline int Run(tl::TestingPlatform& platform) { return tl::RunProgram(platform); }

// Opens the program's document; false when it holds none.
inline bool Open(tl::Program& prog) { return tl::OpenDocument(prog.document); }

// The viewer's and printing's operations on a whole program object.
#define TLTEST_ON_VIEW(name)                                \
  template <typename... Args>                               \
  inline auto name(tl::Program& prog, Args&&... args) {     \
    tl::View view = tl::ViewOf(prog);                       \
    return tl::name(view, std::forward<Args>(args)...);     \
  }
TLTEST_ON_VIEW(ViewerSettle)
TLTEST_ON_VIEW(RedrawText)
TLTEST_ON_VIEW(ShowSearchHit)
TLTEST_ON_VIEW(SearchInView)
TLTEST_ON_VIEW(ShowKeyBar)
TLTEST_ON_VIEW(ShowPageIndicator)
TLTEST_ON_VIEW(ShowHelpWindow)
TLTEST_ON_VIEW(EnterViewer)
#undef TLTEST_ON_VIEW
#define TLTEST_ON_PRINTING(name)                            \
  template <typename... Args>                               \
  inline auto name(tl::Program& prog, Args&&... args) {     \
    tl::Printing printing = tl::PrintingOf(prog);           \
    return tl::name(printing, std::forward<Args>(args)...); \
  }
TLTEST_ON_PRINTING(PrintJob)
TLTEST_ON_PRINTING(PrintPage)
TLTEST_ON_PRINTING(ShowPrintStatus)
TLTEST_ON_PRINTING(WriteOutput)
TLTEST_ON_PRINTING(PrintDialog)
#undef TLTEST_ON_PRINTING

// A program object whose document is open, its page table read and its
// window allocated, as after start-up; for tests of single operations.
struct OpenProgram {
  tl::TestingPlatform platform;
  tl::Program prog{platform};
  bool opened = false;

  OpenProgram(const std::vector<tlb::Page>& pages, const tlb::Options& options) {
    Install(platform, pages, options);
    prog.document.programPath = kProgramPath;
    opened = Open(prog);
    tl::ReadPageTable(prog.document);
    tl::AllocateLineWindow(prog.window);
    prog.viewer.lastTop = tl::PageStride(prog.document) * prog.document.trailer.pageCount - 21;
  }
};

// The text lines of a page's stored bytes, as the window shows them.
inline tlb::Page StoredPageText(std::string_view bytes, const tl::Program& prog, int16_t page) {
  tl::StoredPageCutter cut(static_cast<uint32_t>(bytes.size()), tl::PageRecordOf(prog.document, page).lineCount,
                           prog.document.trailer.linesPerPage);
  tlb::Page lines;
  for (int32_t i = 0; i < cut.Lines(); ++i) {
    const tl::StoredLine line = cut.Next(static_cast<uint8_t>(bytes[static_cast<size_t>(i)]));
    lines.push_back(tl::DecodeLine(bytes.substr(line.offset, line.length)));
  }
  return lines;
}

}  // namespace tltest

#include <gtest/gtest.h>

#include <random>

#include "fixture.h"

namespace {

using namespace tl::key;

// Damaged documents, byte by byte: whatever the file holds, the program
// shows what decodes, reads and writes only inside its buffers (the
// sanitizer build checks that) and ends normally.
TEST(Robustness, RandomlyDamagedDocumentsRunToTheEnd) {
  tlb::Options options = tltest::DefaultOptions(12);
  options.print = true;
  std::vector<tlb::Page> pages = tltest::NumberedPages(6, 12, " \xC9\xCD\xBB some text to search");
  pages[2][3] = std::string(135, 'w');
  const std::vector<uint8_t> good = tltest::ProgramFile(pages, options);
  const size_t exe = tltest::FakeExecutable().size();
  std::mt19937 rng(99);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> file = good;
    int damage = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < damage; ++i) {
      // Anywhere after the executable part but the trailer's magic.
      size_t at = exe + rng() % (file.size() - exe - 116 + 114);
      if (at >= file.size() - 116) at += 2;
      file[at] = static_cast<uint8_t>(rng());
    }
    if (round % 7 == 0) file.resize(file.size() - 116 - rng() % 40), file.insert(file.end(), good.end() - 116, good.end());
    tl::TestingPlatform platform;
    platform.SetProgram(tltest::kProgramPath, file);
    platform.Keys({'1', kEnd, kCtrlRight, kPgUp, kF3});
    platform.Type("text");
    platform.Keys({kEnter, kSpace, kSpace, kF4});
    platform.Type("4");
    platform.Keys({kEnter, kF2, 'c', kEnter, 'x', kHome, kEsc, '4'});
    EXPECT_EQ(tltest::Run(platform), 0) << "round " << round;
    EXPECT_EQ(platform.OpenFiles(), 0) << "round " << round;
  }
}

// Reads and seeks of the program file that fail from any point on, or
// give a few bytes at a time: the program shows what it could read and
// ends normally, with every file closed.
TEST(Robustness, FailingReadsAndSeeksAnywhere) {
  tlb::Options options = tltest::DefaultOptions(12);
  options.print = true;
  for (int from = 0; from < 30; ++from) {
    for (int kind = 0; kind < 3; ++kind) {
      tl::TestingPlatform platform;
      tltest::Install(platform, tltest::NumberedPages(6, 12, " some text to search"), options);
      tl::TestingPlatform::Faults faults;
      if (kind == 0) faults.failReadsAfter = from;
      if (kind == 1) faults.failSeeksAfter = from;
      if (kind == 2) faults.readLimit = from + 1, faults.failReadsAfter = 2 * from;
      platform.SetFaults(tltest::kProgramPath, faults);
      platform.Keys({'1', kEnd, kPgUp, kF3});
      platform.Type("text");
      platform.Keys({kEnter, kSpace, kF2, 'c', kEnter, 'x', kHome, kEsc, '4'});
      EXPECT_EQ(tltest::Run(platform), 0) << "from " << from << " kind " << kind;
      EXPECT_EQ(platform.OpenFiles(), 0) << "from " << from << " kind " << kind;
    }
  }
}

}  // namespace

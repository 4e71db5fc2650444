// The output side of printing on Linux: files get the print job's bytes
// exactly, bad names and full devices fail so that the job offers a retry,
// and the device names go to the print system instead of a file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/posix/posix_platform.h"

namespace {

namespace fs = std::filesystem;

class PosixPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tomelark-print-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  int32_t Write(int16_t handle, std::string_view bytes) {
    return platform_.WriteFile(handle, reinterpret_cast<const uint8_t*>(bytes.data()),
                               static_cast<int32_t>(bytes.size()));
  }

  std::string dir_;
  char name_[11] = "unit_tests";
  char* argv_[2] = {name_, nullptr};
  tl::PosixPlatform platform_{1, argv_};
};

TEST_F(PosixPrint, FileGetsTheBytesUnchangedAndIsEmptiedFirst) {
  const std::string path = Path("out.prn");
  std::ofstream(path) << "an older and much longer content than the job's";
  const std::string job("  \xC9\xCD\xBB caf\x82\r\n\x00\x01\r\n\f", 16);
  const int16_t handle = platform_.CreateFile(path);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(Write(handle, job.substr(0, 10)), 10);
  EXPECT_EQ(Write(handle, job.substr(10)), 6);
  EXPECT_TRUE(platform_.CloseFile(handle));
  EXPECT_EQ(Read(path), job);
}

TEST_F(PosixPrint, NamesThatCannotBeCreatedFailAtTheFirstWrite) {
  for (const std::string& name : {dir_, Path("missing/out.prn"), std::string()}) {
    SCOPED_TRACE(name);
    const int16_t handle = platform_.CreateFile(name);
    EXPECT_EQ(handle, -1);
    EXPECT_NE(platform_.LastError(), 0);
    EXPECT_EQ(Write(handle, "line\r\n"), -1);
  }
  EXPECT_FALSE(fs::exists(Path("missing")));
}

TEST_F(PosixPrint, FullDeviceRefusesTheWrite) {
  const int16_t handle = platform_.CreateFile("/dev/full");
  ASSERT_GE(handle, 0);
  EXPECT_EQ(Write(handle, "line\r\n"), -1);
  EXPECT_EQ(platform_.LastError(), ENOSPC);
  EXPECT_EQ(Write(handle, "line\r\n"), -1);  // the retry fails the same way
  platform_.CloseFile(handle);
}

// A disk that fills up in the middle of a line takes part of it. The job
// writes the whole line again on a retry, so the part must not stay.
TEST_F(PosixPrint, LineCutShortByAFullDiskIsTakenBackForTheRetry) {
  const std::string path = Path("out.prn");
  const int16_t handle = platform_.CreateFile(path);
  ASSERT_GE(handle, 0);
  ASSERT_EQ(Write(handle, "first line\r\n"), 12);

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit small = saved;
  small.rlim_cur = 20;  // room for 8 of the next line's 13 bytes
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int32_t cut = Write(handle, "second line\r\n");
  const int16_t error = platform_.LastError();
  const int32_t lengthAfterCut = platform_.FileLength(handle);
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_EQ(cut, -1);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(lengthAfterCut, 12);
  EXPECT_EQ(Write(handle, "second line\r\n"), 13);
  EXPECT_TRUE(platform_.CloseFile(handle));
  EXPECT_EQ(Read(path), "first line\r\nsecond line\r\n");
}

// Without lp the device names fail at once, saying that printing is not
// available (the job then offers a retry), and leave no file of their
// name behind; names that only look like one are files.
TEST_F(PosixPrint, DeviceNamesInAnyCaseGoToThePrinterNotToAFile) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  const std::string savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  setenv("PATH", dir_.c_str(), 1);
  for (const char* name : {"PRN", "prn", "Prn", "LPT1", "lpt2", "lPt3", "prn:"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(platform_.CreateFile(name), -1);
    EXPECT_EQ(platform_.LastError(), ENOENT);
    EXPECT_EQ(platform_.ErrorText(), "Printing is not available (lp not installed).");
    EXPECT_FALSE(fs::exists(name));
  }
  for (const char* name : {"prn ", " PRN", "LPT4", "lpt1.txt", "PRNS", "COM1"}) {
    SCOPED_TRACE(name);
    const int16_t handle = platform_.CreateFile(name);
    EXPECT_GE(handle, 0);
    EXPECT_EQ(platform_.ErrorText(), "");
    EXPECT_TRUE(platform_.CloseFile(handle));
    EXPECT_TRUE(fs::exists(name));
  }
  setenv("PATH", savedPath.c_str(), 1);
  fs::current_path(cwd);
}

}  // namespace

// Where the builder writes: only regular files, links followed, and no
// temporary file left behind by a builder that was killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli.h"

namespace {

namespace fs = std::filesystem;

// Runs the builder inside the test process against a temporary folder and looks at what is on disk
// afterwards. SetUp makes the folder with a small viewer and an input, and Build hands both to
// RunBuilder and keeps its error text in err_, so err_ speaks only of the latest build. Two tests
// check which outputs are refused and how links are treated. The third needs a real builder
// process to kill, so it forks and executes the built program, then calls Build to see which
// leftovers go.
class BuilderOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X characters, so this must be a writable array.
    char pattern[] = "/tmp/tomelark-output-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    viewer_ = dir_ / "viewer";
    // The literal is split because E is a hex digit: unsplit, \x7FE would be read as one escape.
    Write(viewer_, "\x7F" "ELF pretend viewer");
    input_ = dir_ / "doc.txt";
    Write(input_, "Some text\n");
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  int Build(const fs::path& output) {
    std::vector<std::string> args = {"tomelark-build", "--viewer", viewer_, "-o", output, input_};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must keep its size from here until RunBuilder
    // returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::istringstream in;
    std::ostringstream out, err;
    int rc = tlb::RunBuilder(static_cast<int>(args.size()), argv.data(), in, out, err);
    err_ = err.str();
    return rc;
  }

  // The names in the folder that start with `prefix`.
  std::vector<std::string> Named(const std::string& prefix) const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename();
      if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
  }

  fs::path dir_, viewer_, input_;
  std::string err_;
};

TEST_F(BuilderOutput, RefusesAnOutputThatIsNotARegularFile) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(Build(fifo), 1);
  EXPECT_NE(err_.find("is a FIFO; tomelark-build writes only regular files"), std::string::npos) << err_;
  EXPECT_TRUE(fs::is_fifo(fifo));

  // A device node: only root can make one, and only root could replace it.
  if (geteuid() != 0) GTEST_SKIP() << "a device node needs root";
  const fs::path device = dir_ / "null";
  ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  EXPECT_EQ(Build(device), 1);
  EXPECT_NE(err_.find("is a character device"), std::string::npos) << err_;
  EXPECT_TRUE(fs::is_character_file(device));
  EXPECT_EQ(Named("."), std::vector<std::string>{});
}

TEST_F(BuilderOutput, WritesTheFileALinkNamesAndKeepsTheLink) {
  fs::create_directory(dir_ / "real");
  Write(dir_ / "real" / "doc", "old");
  // The target is relative and is resolved from the folder of the link, not from the current
  // directory.
  fs::create_symlink("real/doc", dir_ / "link");
  ASSERT_EQ(Build(dir_ / "link"), 0) << err_;
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  EXPECT_EQ(fs::read_symlink(dir_ / "link"), "real/doc");
  EXPECT_EQ(Read(dir_ / "real" / "doc").substr(0, 4), "\x7F" "ELF");

  // A link to a link to a FIFO is refused; a link to nothing too.
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_symlink("fifo", dir_ / "to-fifo");
  fs::create_symlink("to-fifo", dir_ / "to-link");
  EXPECT_EQ(Build(dir_ / "to-link"), 1);
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "to-link"));
  fs::create_symlink("missing", dir_ / "dangling");
  EXPECT_EQ(Build(dir_ / "dangling"), 1);
  EXPECT_NE(err_.find("which does not exist"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(BuilderOutput, AKilledBuildLeavesANamedTemporaryThatTheNextBuildRemoves) {
  const fs::path output = dir_ / "doc";
  const std::string prefix = ".doc.tomelark-build-";
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // A builder that waits for its standard input in the middle of a build.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(pipeFds[0], 0);
    // Without this the child would hold a write end of its own standard input, which could then
    // never reach its end.
    close(pipeFds[1]);
    execl(TOMELARK_BUILD_BINARY, "tomelark-build", "--viewer", viewer_.c_str(), "-o",
          output.c_str(), "-", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[0]);
  [[maybe_unused]] ssize_t n = write(pipeFds[1], "first line\n", 11);
  std::vector<std::string> temps;
  // Waits at most 500 times 10 ms, about 5 seconds, and stops as soon as a name shows up.
  for (int k = 0; k < 500 && temps.empty(); ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    temps = Named(prefix);
  }
  ASSERT_EQ(temps.size(), 1u) << "no temporary file appeared";
  EXPECT_EQ(temps[0].rfind(prefix + std::to_string(child) + ".", 0), 0u) << temps[0];
  kill(child, SIGKILL);
  int status = 0;
  // Reaping matters: a killed child keeps its process id as a zombie until it is waited for, and
  // would still look alive to a check by id.
  waitpid(child, &status, 0);
  // Kept open until the child is dead; closed earlier, it would end the builder's input and let
  // the build finish.
  close(pipeFds[1]);
  EXPECT_EQ(Named(prefix), temps);

  // One of a builder that still runs (this process) stays.
  const std::string live = prefix + std::to_string(getpid()) + ".AbC123";
  Write(dir_ / live, "in progress");
  // A file of another output stays too.
  const std::string other = ".other.tomelark-build-" + std::to_string(child) + ".XyZ789";
  Write(dir_ / other, "not ours");

  ASSERT_EQ(Build(output), 0) << err_;
  // The dead child's file is gone, the one carrying this process's id stays, and the build that
  // just ran left none of its own.
  EXPECT_EQ(Named(prefix), std::vector<std::string>{live});
  EXPECT_TRUE(fs::exists(dir_ / other));
  EXPECT_EQ(Read(output).substr(0, 4), "\x7F" "ELF");
}

}  // namespace

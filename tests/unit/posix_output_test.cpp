// Print outputs on Linux that are not regular files: the printer as CUPS's
// lp command, and FIFOs, sockets and devices that nobody drains. None of
// them may hang the program: opens do not block, writes give up after a
// time limit, and keys typed while the output is stuck are read as they
// come, so that Esc ends the job and the screen shows the page whose
// write is stuck.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "app/program.h"
#include "builder.h"
#include "fake_clock.h"
#include "fixture.h"
#include "platform/posix/files/files.h"
#include "platform/posix/posix_platform.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `body` in a child process that is killed after `seconds`: a call
// that hangs fails the test instead of stopping the suite. Returns the
// child's exit code, or -signal when it was killed.
int RunBounded(unsigned seconds, const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(seconds);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

class PosixOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tomelark-output-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    signal(SIGPIPE, SIG_IGN);
    const char* path = std::getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    unsetenv("PRINTER");
    unsetenv("LPDEST");
    fs::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // An lp of our own, first on PATH, that runs `script` (sh): it can see
  // its arguments and its input, and answer as the real one would.
  void FakeLp(const std::string& script) {
    const std::string bin = Path("bin");
    fs::create_directories(bin);
    std::ofstream(bin + "/lp") << "#!/bin/sh\n" << script << "\n";
    fs::permissions(bin + "/lp", fs::perms::owner_all);
    setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
  }

  int32_t Write(tl::PosixPlatform& platform, int16_t handle, std::string_view bytes) {
    return platform.WriteFile(handle, reinterpret_cast<const uint8_t*>(bytes.data()),
                              static_cast<int32_t>(bytes.size()));
  }

  std::string dir_;
  std::string savedPath_;
  char name_[11] = "unit_tests";
  char* argv_[2] = {name_, nullptr};
};

// --- The printer through lp ----------------------------------------------------

TEST_F(PosixOutput, PrinterJobIsLpsInputAsUtf8WithTheQueueAsAnArgumentValue) {
  FakeLp("printf '%s\\n' \"$@\" > " + Path("args") + "; cat > " + Path("job"));
  struct Case {
    const char* printer;
    const char* lpdest;
    const char* queueArgs;  // what follows the fixed arguments
  };
  const Case cases[] = {
      {nullptr, nullptr, ""},
      {"Office", nullptr, "-d\nOffice\n"},
      {"Office/duplex", "Other", "-d\nOffice/duplex\n"},
      {"", "Other", "-d\nOther\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer != nullptr ? c.printer : "(no PRINTER)");
    c.printer != nullptr ? setenv("PRINTER", c.printer, 1) : unsetenv("PRINTER");
    c.lpdest != nullptr ? setenv("LPDEST", c.lpdest, 1) : unsetenv("LPDEST");
    tl::PosixPlatform platform(1, argv_);
    const int16_t handle = platform.CreateFile("PRN");
    ASSERT_GE(handle, 0) << platform.ErrorText();
    EXPECT_EQ(Write(platform, handle, "\xC9\xCD\xBB caf\x82\r\n"), 10);
    EXPECT_EQ(Write(platform, handle, std::string("\x00\x01\f", 3)), 3);
    EXPECT_TRUE(platform.CloseFile(handle)) << platform.ErrorText();
    EXPECT_EQ(ReadAll(Path("job")), "\u2554\u2550\u2557 caf\u00e9\r\n \u263a\f");
    EXPECT_EQ(ReadAll(Path("args")),
              std::string("-s\n-t\nTomelark Viewer\n-o\ndocument-format=text/plain\n") + c.queueArgs);
  }
}

// PRINTER and LPDEST reach lp only as a queue name: anything that could be
// read as an option, or is no queue name, is refused before lp starts.
TEST_F(PosixOutput, QueueNamesThatAreNoQueueNamesAreRefused) {
  FakeLp("touch " + Path("started") + "; cat > /dev/null");
  for (const char* bad : {"-oraw", "-d", "two words", "a/b/c", "/x", "x/", "quo\"te", "tab\there", "hash#"}) {
    SCOPED_TRACE(bad);
    setenv("PRINTER", bad, 1);
    tl::PosixPlatform platform(1, argv_);
    EXPECT_EQ(platform.CreateFile("LPT1"), -1);
    EXPECT_EQ(platform.LastError(), EINVAL);
    EXPECT_EQ(platform.ErrorText(), "PRINTER or LPDEST names no valid print queue.");
    EXPECT_FALSE(fs::exists(Path("started")));
  }
  unsetenv("PRINTER");
  setenv("LPDEST", "--help", 1);
  tl::PosixPlatform platform(1, argv_);
  EXPECT_EQ(platform.CreateFile("PRN"), -1);
  EXPECT_FALSE(fs::exists(Path("started")));
}

// lp's own words on a failure are what the retry prompt shows: at the open
// when lp gives up at once, at the close when it fails at the end.
TEST_F(PosixOutput, LpsMessageTellsWhyThePrinterFailed) {
  {
    FakeLp("echo 'lp: The printer or class does not exist.' >&2; exit 1");
    tl::PosixPlatform platform(1, argv_);
    EXPECT_EQ(platform.CreateFile("PRN"), -1);
    EXPECT_NE(platform.LastError(), 0);
    EXPECT_EQ(platform.ErrorText(), "lp: The printer or class does not exist.");
  }
  {
    FakeLp("cat > /dev/null; printf '\\nlp: Error - unable to queue from stdin - \\303\\251.\\n' >&2; exit 1");
    tl::PosixPlatform platform(1, argv_);
    const int16_t handle = platform.CreateFile("PRN");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(Write(platform, handle, "line\r\n\f"), 7);
    EXPECT_FALSE(platform.CloseFile(handle));
    EXPECT_EQ(platform.LastError(), EIO);
    EXPECT_EQ(platform.ErrorText(), "lp: Error - unable to queue from stdin - ??.");
  }
}

// An lp that takes nothing and never ends: the writes give up after the
// time limit, and so does the close, which ends lp. The limits as they
// are, on a clock that moves only while the program waits.
TEST_F(PosixOutput, PrinterThatNeverAnswersIsGivenUpOn) {
  FakeLp("echo $$ > " + Path("pid") + "; exec sleep 60");
  const int code = RunBounded(20, [&] {
    tl::FakeClock clock;
    tl::PosixSetup setup;
    setup.clock = &clock;
    tl::PosixPlatform platform(1, argv_, setup);
    const int16_t handle = platform.CreateFile("PRN");
    if (handle < 0) return 1;
    // Until lp has started: the program's own waits take no time here.
    for (int i = 0; i < 500 && ReadAll(Path("pid")).empty(); ++i) usleep(10000);
    const std::string page(100000, 'x');
    int32_t total = 0;
    int32_t n = 0;
    while ((n = Write(platform, handle, std::string_view(page).substr(static_cast<size_t>(total)))) > 0) {
      total += n;
    }
    if (n != -1 || platform.LastError() != ETIMEDOUT || total >= 100000) return 2;
    if (platform.CloseFile(handle)) return 3;
    if (platform.ErrorText() != "The print system did not answer.") return 4;
    // Ten seconds for the writes that found lp stuck, thirty for the close.
    if (clock.now < tl::PosixFiles::kWriteTimeLimitMs + tl::PosixFiles::kPrinterCloseLimitMs) return 5;
    return 0;
  });
  EXPECT_EQ(code, 0);
  const pid_t lp = std::atoi(ReadAll(Path("pid")).c_str());
  ASSERT_GT(lp, 0);
  EXPECT_NE(kill(lp, 0), 0) << "lp still runs";
}

// --- FIFOs, sockets and devices ----------------------------------------------

TEST_F(PosixOutput, FifoWithoutReaderAndSocketFailToOpenAtOnce) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, Path("socket").c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  for (const std::string& name : {Path("fifo"), Path("socket")}) {
    SCOPED_TRACE(name);
    const int code = RunBounded(5, [&] {
      tl::PosixPlatform platform(1, argv_);
      const int16_t handle = platform.CreateFile(name);
      return handle == -1 && platform.LastError() == ENXIO ? 0 : 1;
    });
    EXPECT_EQ(code, 0) << "-14 is a hang";
  }
  close(listener);
}

// A reader that never reads: the pipe takes what it holds, then the write
// gives up after the time limit and says so.
TEST_F(PosixOutput, FifoThatNeverDrainsEndsInAFailedWrite) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  const int reader = open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int code = RunBounded(10, [&] {
    tl::FakeClock clock;
    tl::PosixSetup setup;
    setup.clock = &clock;
    tl::PosixPlatform platform(1, argv_, setup);
    const int16_t handle = platform.CreateFile(Path("fifo"));
    if (handle < 0) return 1;
    const std::string text(200000, 'x');
    const int32_t first = Write(platform, handle, text);
    if (first <= 0 || first >= 200000) return 2;  // what the pipe holds went out
    if (Write(platform, handle, text) != -1 || platform.LastError() != ETIMEDOUT) return 3;
    if (clock.now < tl::PosixFiles::kWriteTimeLimitMs) return 5;
    return platform.CloseFile(handle) ? 0 : 4;
  });
  EXPECT_EQ(code, 0) << "-14 is a hang";
  close(reader);
}

// --- A print job on a terminal, to a FIFO that is stuck --------------------

// The bytes a terminal shows on its 25th row, from what the program wrote:
// cursor moves (CUP, CHA, CR and LF), erasing to the end of the line (EL)
// and printable text; everything else is skipped.
std::string BottomRow(std::string_view out) {
  std::vector<std::string> rows(25, std::string(80, ' '));
  int row = 0;
  int column = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c == 0x1B && i + 1 < out.size() && out[i + 1] == '[') {
      size_t j = i + 2;
      std::vector<int> params(1, 0);
      while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';' || out[j] == '?')) {
        if (out[j] == ';') params.push_back(0);
        if (out[j] >= '0' && out[j] <= '9') params.back() = params.back() * 10 + (out[j] - '0');
        ++j;
      }
      if (j < out.size() && out[j] == 'H') {
        row = std::max(params[0], 1) - 1;
        column = params.size() > 1 ? std::max(params[1], 1) - 1 : 0;
      } else if (j < out.size() && out[j] == 'G') {
        column = std::max(params[0], 1) - 1;
      } else if (j < out.size() && out[j] == 'K' && row < 25 && column < 80) {
        rows[static_cast<size_t>(row)].replace(static_cast<size_t>(column), std::string::npos,
                                               static_cast<size_t>(80 - column), ' ');
      }
      i = j;
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      if (row < 24) ++row;
    } else if (c == 0x1B) {
      ++i;
    } else if (c >= 0x20 && c < 0x7F) {
      if (row < 25 && column < 80) rows[static_cast<size_t>(row)][static_cast<size_t>(column)] = static_cast<char>(c);
      ++column;
    } else if (c >= 0xC0) {
      ++column;  // the first byte of a UTF-8 glyph
    }
  }
  return rows[24];
}

// 20 pages of 59 long lines go to a FIFO whose reader reads nothing until
// the job has ended. While the write is stuck, the message line names the
// page being printed; Esc typed then ends the job at once, and is not left
// over for the screen after it.
TEST_F(PosixOutput, EscWhileThePrintOutputIsStuckEndsTheJob) {
  const std::string file = Path("document");
  {
    std::vector<tlb::Page> pages = tltest::NumberedPages(20, 59, " " + std::string(120, 'w'));
    tlb::Options options = tltest::DefaultOptions();
    options.print = true;
    const std::vector<uint8_t> bytes = tltest::ProgramFile(pages, options);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  const std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  struct winsize size = {25, 80, 0, 0};
  ioctl(master, TIOCSWINSZ, &size);

  // The child says on this pipe when the job has ended.
  int ended[2];
  ASSERT_EQ(pipe(ended), 0);
  const pid_t child = fork();
  if (child == 0) {
    alarm(30);
    setsid();
    close(ended[0]);
    // The child's terminal is the pty made here, whatever TERM the tests
    // were started with (none at all, or dumb, without a terminal).
    setenv("TERM", "xterm", 1);
    const int tty = open(slave.c_str(), O_RDWR);
    ioctl(tty, TIOCSCTTY, 0);
    tl::PosixPlatform platform(1, argv_);
    platform.SetTimeLimits(20000, 1000);
    tl::Program prog(platform);
    prog.document.programPath = file;
    tltest::Open(prog);
    tl::ReadPageTable(prog.document);
    tl::AllocateLineWindow(prog.window);
    platform.ScreenSaved();
    prog.print.outputName = fifo;
    prog.print.firstPage = 1;
    prog.print.lastPage = 20;
    prog.print.leftMargin = 1;
    tltest::PrintJob(prog);
    // Nothing of the Esc is left for whatever screen comes next: the next
    // key is the one the test types once the job has ended.
    [[maybe_unused]] ssize_t said = write(ended[1], "e", 1);
    tl::KeyCode after = 0;
    for (int i = 0; i < 1000 && after == 0; ++i) {
      platform.WaitForInput();
      after = platform.ReadKey();
    }
    platform.RestoreTerminal();
    _exit(prog.print.printCancelled && after == 'z' ? 0 : 1);
  }
  close(ended[1]);

  // Everything the program writes to its terminal, for some time.
  std::string shown;
  const auto listen = [&](int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until) {
      struct pollfd in = {master, POLLIN, 0};
      if (poll(&in, 1, 20) > 0) {
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) shown.append(buffer, static_cast<size_t>(n));
      }
    }
  };
  listen(1500);  // the pipe is full: the job is stuck
  const std::string stuckRow = BottomRow(shown);
  ASSERT_EQ(write(master, "\x1b", 1), 1);
  listen(500);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  pid_t done = 0;
  bool typed = false;
  while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    struct pollfd end = {ended[0], POLLIN, 0};
    if (!typed && poll(&end, 1, 0) > 0) typed = write(master, "z", 1) == 1;
    listen(50);
  }
  close(ended[0]);
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  EXPECT_EQ(done, child) << "the job did not end on Esc";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "not cancelled, or the Esc was left over";

  std::string printed;
  char buffer[65536];
  ssize_t n = 0;
  while ((n = read(reader, buffer, sizeof buffer)) > 0) printed.append(buffer, static_cast<size_t>(n));
  close(reader);
  close(master);
  const auto pages = std::count(printed.begin(), printed.end(), '\f');
  EXPECT_LT(pages, 20);
  std::smatch m;
  const std::regex status_line("Printing page (\\d+)");
  ASSERT_TRUE(std::regex_search(stuckRow, m, status_line)) << stuckRow;
  EXPECT_EQ(std::stol(m[1].str()), pages + 1) << stuckRow;
}

}  // namespace

// A program that crashes puts its terminal back first: a fatal signal
// (SIGSEGV, SIGBUS, SIGFPE, SIGABRT) and, in the sanitizer build, a UBSan
// or AddressSanitizer report leave the terminal out of raw mode and off
// the alternate screen. Each case crashes a child on a terminal of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <ostream>
#include <cstdlib>
#include <string>

#include "platform/posix/posix_platform.h"

namespace {

enum class Crash { kSegv, kBus, kFpe, kAbort, kUndefined, kHeapOverflow };

struct FaultCase {
  const char* name;
  Crash crash;
  bool needsSanitizer;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

#ifdef TOMELARK_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

volatile int zero = 0;
volatile int largest = INT_MAX;
int* volatile nowhere = nullptr;

[[noreturn]] void CrashNow(Crash crash) {
  switch (crash) {
    case Crash::kSegv:
      *nowhere = 1;
      break;
    case Crash::kBus:
      raise(SIGBUS);
      break;
    case Crash::kFpe:
      // Undefined behaviour itself in the sanitizer build, caught there as such.
      zero = largest / zero;
      break;
    case Crash::kAbort:
      std::abort();
    case Crash::kUndefined:
      largest = largest + 1;
      break;
    case Crash::kHeapOverflow: {
      char* volatile bytes = static_cast<char*>(std::malloc(8));
      bytes[8] = 1;
      std::free(bytes);
      break;
    }
  }
  _exit(0);  // no crash: the test fails on the terminal still being raw
}

class Fault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Fault, PutsTheTerminalBack) {
  const FaultCase& c = GetParam();
  if (c.needsSanitizer && !kSanitized) GTEST_SKIP() << "needs the sanitizer build";
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  const int watcher = open(slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(watcher, 0);
  struct termios before {};
  ASSERT_EQ(tcgetattr(watcher, &before), 0);

  const pid_t child = fork();
  if (child == 0) {
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    alarm(20);
    setsid();
    // The child's terminal is the pty made here, whatever TERM the tests
    // were started with (none at all, or dumb, without a terminal).
    setenv("TERM", "xterm", 1);
    const int tty = open(slave.c_str(), O_RDWR);
    ioctl(tty, TIOCSCTTY, 0);
    // The report goes to the terminal's neighbour, not to the terminal.
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDERR_FILENO);
    char name[] = "unit_tests";
    char* argv[] = {name, nullptr};
    static tl::PosixPlatform* platform = nullptr;
    platform = new tl::PosixPlatform(1, argv);
    platform->ScreenSaved();
    CrashNow(c.crash);
  }

  std::string shown;
  int status = 0;
  for (;;) {
    struct pollfd in = {master, POLLIN, 0};
    if (poll(&in, 1, 50) > 0) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) shown.append(buffer, static_cast<size_t>(n));
    }
    if (waitpid(child, &status, WNOHANG) == child) break;
  }
  // What the child wrote just before it ended may still wait in the pty.
  for (;;) {
    struct pollfd in = {master, POLLIN, 0};
    if (poll(&in, 1, 0) <= 0) break;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, static_cast<size_t>(n));
  }
  struct termios after {};
  ASSERT_EQ(tcgetattr(watcher, &after), 0);
  close(watcher);
  close(master);

  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not crash";
  EXPECT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << "the child hung";
  EXPECT_NE(shown.find("\x1b[?1049h"), std::string::npos) << "never in full screen";
  EXPECT_NE(shown.rfind("\x1b[?1049l"), std::string::npos) << "still on the alternate screen";
  EXPECT_GT(shown.rfind("\x1b[?1049l"), shown.rfind("\x1b[?1049h"));
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), before.c_lflag & (ICANON | ECHO | ISIG))
      << "still in raw mode";
  EXPECT_EQ(after.c_iflag & ICRNL, before.c_iflag & ICRNL);
}

INSTANTIATE_TEST_SUITE_P(Crashes, Fault,
                         ::testing::Values(FaultCase{"Segv", Crash::kSegv, false},
                                           FaultCase{"Bus", Crash::kBus, false},
                                           FaultCase{"Fpe", Crash::kFpe, false},
                                           FaultCase{"Abort", Crash::kAbort, false},
                                           FaultCase{"Undefined", Crash::kUndefined, true},
                                           FaultCase{"HeapOverflow", Crash::kHeapOverflow, true}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace

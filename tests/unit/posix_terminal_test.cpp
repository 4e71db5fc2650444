// The platform on a terminal: a pseudo-terminal stands for it and a fake
// clock for the time, so that when frames go out, when a lone Esc is
// decided, the screen sizes and the way out on a signal are seen exactly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/resident/vt_model.h"
#include "platform/posix/resident/vt_parser.h"

namespace tl {
namespace {

class Pty {
 public:
  Pty(int columns, int rows) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    grantpt(master_);
    unlockpt(master_);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave_, 0);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    Resize(columns, rows);
  }
  ~Pty() {
    close(slave_);
    close(master_);
  }
  int Slave() const { return slave_; }
  int Master() const { return master_; }
  void Resize(int columns, int rows) {
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &size);
  }
  // What the program wrote since the last call.
  std::string Output() {
    std::string out;
    char buffer[4096];
    for (;;) {
      struct pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) break;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }
  // Keys typed.
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Until the bytes can be read on the other side.
    struct pollfd p = {slave_, POLLIN, 0};
    poll(&p, 1, 1000);
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

TerminalEnvironment Xterm(const char* escapeDelay = nullptr) {
  TerminalEnvironment e;
  e.term = "xterm-256color";
  if (escapeDelay != nullptr) e.escapeDelay = escapeDelay;
  e.codeset = "UTF-8";
  return e;
}

// The text of the program's output with the cursor moves as blanks.
std::string Text(const std::string& out) {
  std::string text;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b') {
      size_t end = out.find_first_of("HlhmJ", i);
      if (end == std::string::npos) break;
      if (out[end] == 'H') text += ' ';
      i = end;
      continue;
    }
    text += out[i];
  }
  return text;
}

// What a terminal of `rows` x `columns` shows after `bytes`, row by row,
// characters past ASCII as '?', and a cell never drawn in colours of its
// own (the terminal's default colours) as '.'.
std::vector<std::string> Shows(const std::string& bytes, int rows, int columns) {
  VtModel model(rows, columns);
  VtParser parser;
  parser.Parse(bytes, model);
  std::vector<std::string> text(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const VtCell& cell = model.At(r, c);
      const char32_t ch = cell.chars[0];
      char shown = ch < 0x80 ? static_cast<char>(ch) : '?';
      if (cell.pen == VtPen{}) shown = '.';
      text[static_cast<size_t>(r)] += shown;
    }
  }
  return text;
}

struct Terminal {
  Pty pty;
  FakeClock clock;
  PosixPlatform platform;

  Terminal(int columns, int rows, TerminalEnvironment environment = Xterm())
      : pty(columns, rows), platform(0, nullptr, PosixSetup{pty.Slave(), &clock, environment}) {
    clock.now = 1000;
  }
  void Fill(char c) {
    for (int i = 0; i < kScreenCells; ++i) platform.VideoCells()[i] = MakeCell(static_cast<uint8_t>(c), 0x1F);
  }
  // ReadKey as a long operation calls it, with the clock at `now`.
  KeyCode ReadAt(int64_t now) {
    clock.now = now;
    return platform.ReadKey();
  }
};

TEST(PosixTerminal, DisplayTypeAndStyleComeFromTheProbe) {
  struct Case {
    const char* term;
    int16_t displayType;
  };
  for (const Case c : {Case{"vt100", 1}, Case{"xterm-256color", 7}, Case{"linux", 7}}) {
    TerminalEnvironment e = Xterm();
    e.term = c.term;
    Terminal t(80, 25, e);
    EXPECT_EQ(t.platform.DisplayType(), c.displayType) << c.term;
    EXPECT_EQ(t.platform.MonochromeSegment(), c.displayType == 1) << c.term;
    // No colours are sent to a terminal without them.
    t.platform.ScreenSaved();
    t.Fill('A');
    t.platform.WaitForInput();
    EXPECT_EQ(t.pty.Output().find("\x1b[97;44m") == std::string::npos, c.displayType == 1) << c.term;
  }
}

TEST(PosixTerminal, LongOperationsShowTheScreenEveryFiftyMilliseconds) {
  Terminal t(80, 25);
  t.platform.ScreenSaved();
  t.Fill('A');
  t.platform.WaitForInput();
  EXPECT_NE(t.pty.Output().find("AAAA"), std::string::npos);
  // A search runs and changes the screen; it polls the keyboard per line.
  t.Fill('B');
  for (int64_t now = 1000; now < 1050; now += 5) EXPECT_EQ(t.ReadAt(now), 0);
  EXPECT_EQ(t.pty.Output().find("BBBB"), std::string::npos);
  EXPECT_EQ(t.ReadAt(1050), 0);
  EXPECT_NE(t.pty.Output().find("BBBB"), std::string::npos);
  t.Fill('C');
  for (int64_t now = 1051; now < 1100; now += 7) t.ReadAt(now);
  EXPECT_EQ(t.pty.Output().find("CCCC"), std::string::npos);
  t.ReadAt(1101);
  EXPECT_NE(t.pty.Output().find("CCCC"), std::string::npos);
}

TEST(PosixTerminal, WhatAKeyStartsShowsOnlyOnceItHasRunFiftyMilliseconds) {
  // The reader takes a second to type the key; the operation it starts
  // counts from the key, not from the frame drawn before the wait.
  Terminal t(80, 25);
  t.clock.untimedWait = 1000;
  t.platform.ScreenSaved();
  t.Fill('A');
  t.pty.Type("x");
  t.platform.WaitForInput();
  EXPECT_NE(t.pty.Output().find("AAAA"), std::string::npos);
  ASSERT_EQ(t.clock.now, 2000);
  EXPECT_EQ(t.platform.ReadKey(), 'x');
  t.Fill('B');
  for (int64_t now = 2000; now < 2050; now += 5) EXPECT_EQ(t.ReadAt(now), 0);
  EXPECT_EQ(t.pty.Output().find("BBBB"), std::string::npos);
  EXPECT_EQ(t.ReadAt(2050), 0);
  EXPECT_NE(t.pty.Output().find("BBBB"), std::string::npos);
  // One that ends sooner sends its result alone, at the next wait.
  t.pty.Type("y");
  t.platform.WaitForInput();
  EXPECT_EQ(t.platform.ReadKey(), 'y');
  t.Fill('C');
  EXPECT_EQ(t.ReadAt(t.clock.now + 3), 0);
  t.Fill('D');
  EXPECT_EQ(t.pty.Output().find("CCCC"), std::string::npos);
  t.platform.WaitForInput();
  const std::string out = t.pty.Output();
  EXPECT_EQ(out.find("CCCC"), std::string::npos);
  EXPECT_NE(out.find("DDDD"), std::string::npos);
}

// Whether the page at `at` is mapped into the process.
bool Mapped(const uint8_t* at) {
  unsigned char resident = 0;
  const uintptr_t page = reinterpret_cast<uintptr_t>(at) & ~static_cast<uintptr_t>(sysconf(_SC_PAGESIZE) - 1);
  return mincore(reinterpret_cast<void*>(page), 1, &resident) == 0;
}

TEST(PosixTerminal, AFileIsUnmappedOnceTheScreenHasGoneOut) {
  char path[] = "/tmp/tomelark-map-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string bytes(3 * 4096, 'x');
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  enum class Then { kWait, kClose, kMapAgain };
  for (const Then then : {Then::kWait, Then::kClose, Then::kMapAgain}) {
    Terminal t(80, 25);
    t.platform.ScreenSaved();
    const int16_t file = t.platform.OpenRead(path);
    ASSERT_GE(file, 0);
    const std::span<const uint8_t> mapped = t.platform.MapFile(file);
    ASSERT_EQ(mapped.size(), bytes.size());
    t.platform.UnmapFile(file);
    EXPECT_TRUE(Mapped(mapped.data()));
    switch (then) {
      case Then::kWait:
        // The frame goes out first, then the mapping.
        t.Fill('A');
        t.platform.WaitForInput();
        EXPECT_NE(t.pty.Output().find("AAAA"), std::string::npos);
        EXPECT_FALSE(Mapped(mapped.data()));
        break;
      case Then::kClose:
        t.platform.CloseFile(file);
        EXPECT_FALSE(Mapped(mapped.data()));
        break;
      case Then::kMapAgain: {
        // Mapped again before the wait: the same bytes, which stay.
        const std::span<const uint8_t> again = t.platform.MapFile(file);
        ASSERT_EQ(again.size(), bytes.size());
        t.platform.WaitForInput();
        EXPECT_TRUE(Mapped(again.data()));
        EXPECT_EQ(again[again.size() - 1], 'x');
        t.platform.UnmapFile(file);
        t.platform.WaitForInput();
        EXPECT_FALSE(Mapped(again.data()));
        break;
      }
    }
    if (then != Then::kClose) t.platform.CloseFile(file);
  }
  unlink(path);
}

TEST(PosixTerminal, LoneEscIsDecidedAfterItsTime) {
  struct Timing {
    const char* escapeDelay;
    int64_t gap;
    KeyCode first;
  };
  // The program looks at the terminal every 2 ms while it polls.
  const Timing timings[] = {{nullptr, 7, -81}, {nullptr, 8, 27}, {"10", 9, -81}, {"10", 10, 27},
                            {"50", 49, -81}, {"50", 50, 27}};
  for (const Timing& timing : timings) {
    Terminal t(80, 25, Xterm(timing.escapeDelay));
    t.platform.ScreenSaved();
    t.pty.Type("\x1b");
    EXPECT_EQ(t.ReadAt(1000), 0);
    EXPECT_EQ(t.ReadAt(1000 + timing.gap - 2), 0);
    if (timing.first == 27) {
      EXPECT_EQ(t.ReadAt(1000 + timing.gap), 27) << timing.gap;
    } else {
      t.pty.Type("[6~");
      EXPECT_EQ(t.ReadAt(1000 + timing.gap), -81) << timing.gap;
    }
    EXPECT_EQ(t.ReadAt(5000), 0);
  }
}

// Esc and a letter within the Esc time (or Alt and the letter, which
// terminals send alike) are Esc and the letter: the viewer binds no Alt key.
TEST(PosixTerminal, EscAndALetterAreTwoKeys) {
  Terminal t(80, 25);
  t.platform.ScreenSaved();
  t.pty.Type("\x1b" "f\x1b" "B\x1b[6~");
  t.platform.WaitForInput();
  const KeyCode expected[] = {27, 'f', 27, 'B', -81};
  for (KeyCode k : expected) EXPECT_EQ(t.platform.ReadKey(), k);
}

TEST(PosixTerminal, WaitingForAKeyEndsWhenTheEscTimeIsUp) {
  Terminal t(80, 25);
  t.platform.ScreenSaved();
  t.pty.Type("\x1b");
  t.platform.WaitForInput();  // reads the Esc
  EXPECT_EQ(t.platform.ReadKey(), 0);
  t.platform.WaitForInput();  // waits the rest of the 8 ms
  EXPECT_EQ(t.clock.now, 1008);
  EXPECT_EQ(t.platform.ReadKey(), 27);
}

TEST(PosixTerminal, HeightWhenTheScreenIsTakenOver) {
  struct Size {
    int columns, rows;
    int16_t screenRows;
    bool notice;
  };
  const Size sizes[] = {{80, 25, 25, false}, {132, 50, 50, false}, {80, 24, 24, false},
                        {100, 24, 24, false}, {79, 25, 25, true}, {60, 20, 24, true}};
  for (const Size& s : sizes) {
    Terminal t(s.columns, s.rows);
    t.platform.ScreenSaved();
    EXPECT_EQ(t.platform.ScreenRows(), s.screenRows) << s.columns << "x" << s.rows;
    t.Fill('A');
    t.platform.WaitForInput();
    const std::string out = t.pty.Output();
    EXPECT_EQ(out.find("needs a terminal") != std::string::npos, s.notice) << s.columns << "x" << s.rows;
    EXPECT_EQ(out.find("AAAA") == std::string::npos, s.notice) << s.columns << "x" << s.rows;
    // Row 25 of the cells is drawn only on a screen of 25 rows or more;
    // nothing goes past the terminal's last row.
    const std::vector<std::string> shown = Shows(out, s.rows + 1, s.columns);
    const std::string untouched(static_cast<size_t>(s.columns), '.');
    if (s.rows >= 25) {
      EXPECT_EQ(shown[24] != untouched, !s.notice && s.screenRows >= 25) << s.columns << "x" << s.rows;
    }
    EXPECT_EQ(shown.back(), untouched) << s.columns << "x" << s.rows;
  }
}

TEST(PosixTerminal, NoticeNamesBothSizesAndDropsKeysUntilTheTerminalFits) {
  Terminal t(60, 20);
  t.platform.ScreenSaved();
  t.Fill('A');
  t.platform.WaitForInput();
  EXPECT_NE(Text(t.pty.Output())
                .find("Tomelark Viewer needs a terminal of at least 80 columns and 24 rows; this one "
                      "has 60 columns and 20 rows."),
            std::string::npos);
  t.pty.Type("2\r\r\r");
  t.platform.WaitForInput();
  EXPECT_EQ(t.platform.ReadKey(), 0);
  EXPECT_EQ(t.ReadAt(2000), 0);
  // Fits again: the screen comes back, and keys count again.
  t.pty.Resize(80, 24);
  raise(SIGWINCH);
  t.platform.WaitForInput();
  EXPECT_NE(t.pty.Output().find("AAAA"), std::string::npos);
  t.pty.Type("q");
  t.platform.WaitForInput();
  EXPECT_EQ(t.platform.ReadKey(), 'q');
  // A resize that keeps the screen fitting changes nothing; one below its
  // height brings the notice back.
  t.pty.Resize(80, 23);
  raise(SIGWINCH);
  t.platform.WaitForInput();
  EXPECT_NE(Text(t.pty.Output()).find("80 columns and 24 rows; this one has 80 columns and 23 rows."),
            std::string::npos);
  EXPECT_EQ(t.platform.ScreenRows(), 24);
}

// Runs `body` in a child process and gives how it ended, or -1 when it
// did not end within three seconds.
int StatusOfChild(const std::function<void()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    body();
    _exit(0);
  }
  for (int i = 0; i < 300; ++i) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return status;
    usleep(10000);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return -1;
}

TEST(PosixTerminal, CtrlCBehindTheNoticeLeavesTheWayEscDoes) {
  Terminal t(60, 20);
  t.platform.ScreenSaved();
  t.platform.WaitForInput();
  t.pty.Type("\x1b[21~x");  // F10 and x do nothing here
  t.platform.WaitForInput();
  EXPECT_EQ(t.platform.ReadKey(), 0);
  t.pty.Type("\x03");
  t.platform.WaitForInput();
  // Esc from now on, whatever is typed, which leads out of every screen,
  // until the program has put the screen back.
  for (int i = 0; i < 5; ++i) {
    t.pty.Type("2");
    t.platform.WaitForInput();
    EXPECT_EQ(t.platform.ReadKey(), 27);
  }
  t.platform.ScreenRestored();
  t.platform.ScreenSaved();
  t.pty.Resize(80, 25);
  raise(SIGWINCH);
  t.platform.WaitForInput();
  t.pty.Type("q");
  t.platform.WaitForInput();
  EXPECT_EQ(t.platform.ReadKey(), 'q');
}

// A terminal resized to 24 rows while the program shows 25: no notice,
// and the program's last row (its key bar) stays in sight on the last row
// until the program has laid its screen out again.
TEST(PosixTerminal, TheLastRowStaysInSightUntilTheScreenIsLaidOutAgain) {
  Terminal t(80, 25);
  t.platform.ScreenSaved();
  EXPECT_EQ(t.platform.ScreenRows(), 25);
  t.Fill('A');
  for (int c = 0; c < 80; ++c) t.platform.VideoCells()[24 * 80 + c] = MakeCell('K', 0x70);
  t.platform.WaitForInput();
  t.pty.Output();
  t.pty.Resize(80, 24);
  raise(SIGWINCH);
  t.platform.WaitForInput();
  std::string out = t.pty.Output();
  EXPECT_EQ(out.find("needs a terminal"), std::string::npos);
  // One row more than the terminal has shows whether anything went past
  // its last row.
  std::vector<std::string> shown = Shows(out, 25, 80);
  EXPECT_EQ(shown[22], std::string(80, 'A'));
  EXPECT_EQ(shown[23], std::string(80, 'K'));
  EXPECT_EQ(shown[24], std::string(80, '.'));
  EXPECT_EQ(t.platform.ScreenRows(), 24);
  t.platform.ScreenLaidOut(24);
  t.platform.WaitForInput();
  shown = Shows(out + t.pty.Output(), 25, 80);
  EXPECT_EQ(shown[24], std::string(80, '.'));
}

// A screen laid out on a terminal of 200x60 fills it; after the terminal
// shrinks, what fits shows (the key bar on the last row, nothing past the
// last column) until the screen is laid out again.
TEST(PosixTerminal, TheWholeTerminalAndWhatFitsAfterItShrinks) {
  Terminal t(200, 60);
  EXPECT_EQ(t.platform.ScreenRows(), 60);
  EXPECT_EQ(t.platform.ScreenColumns(), 200);
  t.platform.SetScreenSize(60, 200);
  t.platform.ScreenSaved();
  // Little to write, so that the frame fits in the pty's buffer.
  uint16_t* cells = t.platform.VideoCells();
  for (int i = 0; i < 60 * 200; ++i) cells[i] = MakeCell(' ', 0x1F);
  for (int c = 0; c < 200; ++c) cells[c] = MakeCell(c < 80 ? 'A' : 'W', 0x1F);
  for (int r = 0; r < 60; ++r) cells[r * 200] = MakeCell('A', 0x1F);
  for (int c = 0; c < 200; ++c) cells[59 * 200 + c] = MakeCell('K', 0x70);
  t.platform.WaitForInput();
  std::string out = t.pty.Output();
  EXPECT_NE(out.find(std::string(200, 'K')), std::string::npos);
  EXPECT_NE(out.find(std::string(120, 'W')), std::string::npos);
  t.pty.Resize(80, 24);
  raise(SIGWINCH);
  t.platform.WaitForInput();
  out = t.pty.Output();
  EXPECT_EQ(out.find("needs a terminal"), std::string::npos);
  EXPECT_EQ(out.find('W'), std::string::npos);
  EXPECT_EQ(out.find("\x1b[25"), std::string::npos);
  EXPECT_NE(out.find(std::string(80, 'K')), std::string::npos);
  EXPECT_EQ(out.find(std::string(81, 'K')), std::string::npos);
  EXPECT_EQ(t.platform.ScreenRows(), 24);
  EXPECT_EQ(t.platform.ScreenColumns(), 80);
  // Laid out again: the cells the two sizes share keep their places.
  t.platform.SetScreenSize(24, 80);
  EXPECT_EQ(t.platform.VideoCells()[79], MakeCell('A', 0x1F));
  EXPECT_EQ(t.platform.VideoCells()[23 * 80], MakeCell('A', 0x1F));
}

// Fills the terminal's buffer until it takes nothing more, as a terminal
// that stopped reading (a stuck ssh session) does. The kernel moves what
// was written on to the other side's line discipline in the background,
// which can open a few KiB of room again after the first fill, so the fill
// is repeated until the terminal has stayed full for a while.
void StopReading(const Pty& pty) {
  const int flags = fcntl(pty.Slave(), F_GETFL);
  fcntl(pty.Slave(), F_SETFL, flags | O_NONBLOCK);
  const std::string block(4096, 'x');
  struct pollfd writable{pty.Slave(), POLLOUT, 0};
  do {
    while (write(pty.Slave(), block.data(), block.size()) > 0) {
    }
    writable.revents = 0;
  } while (poll(&writable, 1, 100) > 0);
  fcntl(pty.Slave(), F_SETFL, flags);
}

TEST(PosixTerminal, SigtermEndsTheProgramWhenTheTerminalStoppedReading) {
  Pty pty(80, 25);
  // The child's clock lies in memory shared with this process, so that
  // its waits can be seen after the child has ended by the signal.
  void* shared = mmap(nullptr, sizeof(FakeClock), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  FakeClock* clock = new (shared) FakeClock;
  const int status = StatusOfChild([&] {
    PosixPlatform platform(0, nullptr, PosixSetup{pty.Slave(), clock, Xterm()});
    platform.ScreenSaved();
    StopReading(pty);
    raise(SIGTERM);
  });
  ASSERT_NE(status, -1) << "the program did not end";
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  // The leave sequence gave up after its time on the program's clock.
  EXPECT_GE(clock->waited, kLeaveDeadlineMs);
  munmap(shared, sizeof(FakeClock));
}

// A clock whose first wait brings SIGTERM, as if it came while the program
// waited for the terminal.
class SigtermInTheWait final : public EventClock {
 public:
  int64_t Now() override { return now_; }
  int Poll(struct pollfd*, size_t, int timeoutMs) override {
    now_ += timeoutMs > 0 ? timeoutMs : 0;
    if (!raised_) {
      raised_ = true;
      raise(SIGTERM);
    }
    return 0;
  }

 private:
  int64_t now_ = 0;
  bool raised_ = false;
};

// A resident copy writes to a terminal that takes nothing; the SIGTERM
// that comes while it waits, on the session's clock, ends the write.
TEST(PosixTerminal, ReportedSigtermEndsAWriteToATerminalThatStoppedReading) {
  Pty pty(80, 25);
  const int status = StatusOfChild([&] {
    SigtermInTheWait clock;
    TerminalSession session(pty.Slave(), clock);
    session.ReportTermination(true);
    StopReading(pty);
    session.SetNonBlocking(true);
    // More than the room a full terminal could ever open up again.
    const bool written = session.Write(std::string(256 * 1024, 'f'));
    _exit(!written && session.Gone() && TerminalSession::TakeSignal(SIGTERM) ? 0 : 1);
  });
  ASSERT_NE(status, -1) << "the write did not end";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Leaving the full screen on a terminal that takes nothing gives up after
// the deadline, counted on the program's clock, and the program goes on.
TEST(PosixTerminal, LeavingATerminalThatStoppedReadingGivesUpInTime) {
  Terminal t(80, 25);
  t.platform.ScreenSaved();
  StopReading(t.pty);
  t.platform.ScreenRestored();
  EXPECT_GE(t.clock.waited, kLeaveDeadlineMs);
  EXPECT_LT(t.clock.waited, 2 * kLeaveDeadlineMs);
}

}  // namespace
}  // namespace tl

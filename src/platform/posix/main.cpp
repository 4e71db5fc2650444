// The program on a Linux terminal.
#include <locale.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/program.h"
#include "app/startup.h"
#include "platform/posix/posix_platform.h"

// The C++ runtime is linked into the viewer. Its default handler for an
// exception nobody catches prints the exception's type, which links in the
// whole symbol demangler (about 50 KB of every document); the program
// throws nothing, so ending at once is all that is needed.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

int main(int argc, char** argv) {
  // The one option of a program that otherwise takes the DOS command
  // tail: the banner, without a terminal and without the document.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    const std::string line = std::string(tl::kBanner) + "\n";
    return write(STDOUT_FILENO, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1;
  }
  // A print job whose reader went away gets a write error, not a signal.
  signal(SIGPIPE, SIG_IGN);
  // A file that outgrows the size limit gets a write error too, which the
  // print job offers to retry, instead of killing the program in raw mode.
  signal(SIGXFSZ, SIG_IGN);

  // The charset of the terminal is the locale's.
  setlocale(LC_CTYPE, "");

  tl::PosixPlatform platform(argc, argv);
  if (!platform.HasTerminal()) {
    const std::string message =
        "Tomelark Viewer needs a terminal: cannot open /dev/tty (" + platform.TerminalError() + ").\n";
    [[maybe_unused]] ssize_t n = write(STDERR_FILENO, message.data(), message.size());
    return 1;
  }
  if (!platform.CanShowFullScreen()) {
    // The terminal is left as it is.
    const std::string message = platform.Refusal() + "\n";
    [[maybe_unused]] ssize_t n = write(STDERR_FILENO, message.data(), message.size());
    return 1;
  }
  const int code = tl::RunProgram(platform);
  platform.RestoreTerminal();
  return code;
}

// The program on a Linux terminal.
#include <locale.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "app/program.h"
#include "platform/posix/posix_platform.h"

int main(int argc, char** argv) {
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

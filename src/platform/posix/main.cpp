// The program on a Linux terminal.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/program.h"
#include "app/startup.h"
#include "platform/posix/files/elf_image.h"
#include "platform/posix/posix_platform.h"

// The C++ runtime is linked into the viewer. Its default handler for an
// exception nobody catches prints the exception's type, which links in the
// whole symbol demangler (about 50 KB of every document); the program
// throws nothing, so ending at once is all that is needed.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace {

constexpr const char* kLicence =
    "Copyright (c) 2026-2027 the Tomelark Viewer developers. MIT licence.\n"
    "Linked in: the GNU C++ runtime (libstdc++ and libgcc, GPL 3 or later with\n"
    "the GCC Runtime Library Exception 3.1) and terminfo from ncurses\n"
    "(MIT-style licence)"
#ifdef TOMELARK_STATIC_C_LIBRARY
    ", and the GNU C library (LGPL 2.1 or later:\n"
    "whoever passes this document on offers its source and the means to\n"
    "relink)"
#endif
    ". Their notices: THIRD-PARTY in the\n"
    "sources, /usr/share/doc/tomelark/copyright where the package is installed.\n";

constexpr const char* kUsage =
    "Usage: ./DOCUMENT [/NOMENU] [/R] [TSR:N]\n"
    "       ./DOCUMENT --version | --help\n"
    "A Tomelark document is this viewer with a text stored after it; running\n"
    "the document shows the text full-screen in the terminal. Documents are\n"
    "made with tomelark-build:\n"
    "  tomelark-build --title \"My Document\" -o mydoc mytext.txt && ./mydoc\n"
    "\n"
    "  /NOMENU   start in the viewer; leaving it ends the program\n"
    "  /R        remove this document's resident copy\n"
    "  TSR:N     stay resident behind a hot key: 1 Ctrl+Alt+D, 2 Ctrl+Alt+V,\n"
    "            3 Ctrl+Alt+Tab, 4 Ctrl+Alt+Backspace (documents built with --popup)\n"
    "  --version the viewer's version and licence\n"
    "  --help    this text\n"
    "\n"
    "Exit status: 0, also after \"Unable to open document.\"; 1 when the\n"
    "terminal cannot show the document; 2 when the file holds no document.\n"
    "More in tomelark(1).\n";

constexpr const char* kNoDocument =
    "This is the Tomelark Viewer alone: no document is stored after it.\n"
    "A document is the viewer with a text appended. Make one with\n"
    "tomelark-build and run it:\n"
    "  tomelark-build --title \"My Document\" -o mydoc mytext.txt && ./mydoc\n"
    "(--help lists the viewer's options.)\n";

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// True when this program file is the viewer as built, with no document.
bool IsBareViewer() {
  const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool bare = tl::IsBareProgram(fd);
  close(fd);
  return bare;
}

}  // namespace

int main(int argc, char** argv) {
  // The options of a program that otherwise takes the DOS command tail,
  // answered without a terminal and without the document.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    return WriteAll(STDOUT_FILENO, std::string(tl::kBanner) + "\n" + kLicence) ? 0 : 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    return WriteAll(STDOUT_FILENO, kUsage) ? 0 : 1;
  }
  // The viewer on its own has nothing to show: it says what it is instead
  // of the open error, which is for a document that has been damaged.
  if (IsBareViewer()) {
    WriteAll(STDERR_FILENO, kNoDocument);
    return 2;
  }
  // A print job whose reader went away gets a write error, not a signal.
  signal(SIGPIPE, SIG_IGN);
  // A file that outgrows the size limit gets a write error too, which the
  // print job offers to retry, instead of killing the program in raw mode.
  signal(SIGXFSZ, SIG_IGN);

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

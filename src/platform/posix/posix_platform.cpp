/*
 * Joins the terminal host, the files and the resident engine into one platform. The constructor
 * derives capabilities, charset and key settings from the environment and terminfo, then builds
 * the host with them. Waits for a stuck output go through that host, and console text is also
 * logged for the resident engine, which is created on first request. Destruction runs backwards,
 * since the engine refers to the host and the host uses the tty descriptor.
 */
#include "platform/posix/posix_platform.h"

#include <sys/mman.h>

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/terminal/charset.h"
#include "platform/posix/terminal/terminfo_query.h"

namespace tl {
namespace {

std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

TerminalEnvironment EnvironmentOfProcess() {
  TerminalEnvironment environment;
  environment.term = Variable("TERM");
  environment.colourTerm = Variable("COLORTERM");
  environment.escapeDelay = Variable("ESCDELAY");
  // The charset of the terminal is the locale's. Where the locale's name
  // says UTF-8 that is all there is to know; any other charset is asked of
  // the C library, which loads the locale for it.
  if (LocaleNameSaysUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"))) {
    environment.codeset = "UTF-8";
  } else {
    // A program starts in the "C" locale, so without this call nl_langinfo would report that
    // locale's charset. Setting LC_CTYPE alone leaves number formatting and the other categories
    // as they were.
    setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    environment.codeset = codeset != nullptr ? codeset : "";
  }
  return environment;
}

}  // namespace

// The class declares systemClock_, clock_ and files_ in this order, and they are initialised in
// it: files_ takes the clock chosen just before. Reordering the members would break that.
PosixPlatform::PosixPlatform(int argc, char** argv, PosixSetup setup)
    : clock_(setup.clock != nullptr ? *setup.clock : systemClock_), files_(clock_) {
  files_.SetWaiter(this);
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandTail_ += ' ';
    commandTail_ += argv[i];
  }

  const TerminalEnvironment environment =
      setup.environment ? *setup.environment : EnvironmentOfProcess();
  std::optional<TerminfoFacts> facts;
  if (environment.term && !environment.term->empty()) {
    TerminfoFacts found;
    if (QueryTerminfo(environment.term->c_str(), found)) facts = std::move(found);
  }
  capabilities_ = ProbeCapabilities(environment, facts);

  TerminalCharset charset = capabilities_.utf8 ? Utf8Charset() : LocaleCharset(environment.codeset);
  KeyParserSettings settings;
  if (facts) settings.terminfoKeys = facts->keys;
  settings.escapeDelay = capabilities_.escapeDelay;
  settings.loneEscDelay = capabilities_.loneEscDelay;
  settings.upperHalf = charset.upperHalf;

  tty_ = setup.tty;
  if (tty_ < 0) {
    tty_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty_ < 0) {
      ttyError_ = std::strerror(errno);
    } else {
      ownTty_ = true;
    }
  }
  // The host is built even when tty_ is still -1, since HasTerminal() and other forwarding methods
  // dereference it without a check.
  host_ = std::make_unique<TerminalHost>(tty_, clock_, capabilities_);
  host_->Input().Configure(std::move(settings));
  host_->Output().Renderer().SetGlyphs(charset.glyphs);
}

ResidentEngine* PosixPlatform::Resident() {
  if (!host_->HasTerminal()) return nullptr;
  if (resident_ == nullptr) resident_ = std::make_unique<PtyResidentEngine>(*host_, consoleLog_);
  return resident_.get();
}

PosixPlatform::~PosixPlatform() {
  resident_.reset();
  host_.reset();
  if (ownTty_) close(tty_);
}

// --- Console and process --------------------------------------------------

void PosixPlatform::WriteConsole(std::string_view text) {
  consoleLog_.append(text);
  // The newest 4096 bytes are kept: at 4100 the first 4 go. Logging comes before the write, so a
  // failing standard output loses nothing here.
  if (consoleLog_.size() > 4096) consoleLog_.erase(0, consoleLog_.size() - 4096);
  while (!text.empty()) {
    const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

std::string PosixPlatform::ProgramPath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    // readlink cuts a long path without saying so, so a result that fills the buffer may be
    // incomplete. A path of exactly 256 bytes is therefore read again with 512; at 65536 the
    // attempt ends with an empty string.
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      return path;
    }
    if (path.size() >= 65536) return {};
    path.resize(path.size() * 2);
  }
}

// --- Outputs that are stuck -------------------------------------------------

PosixFiles::Waiter::Wake PosixPlatform::WaitToWrite(int fd, int64_t deadline) {
  switch (host_->WaitToWrite(fd, deadline)) {
    case TerminalHost::Wake::kWritable: return Wake::kWritable;
    case TerminalHost::Wake::kKey: return Wake::kKey;
    case TerminalHost::Wake::kTimeout: break;
  }
  return Wake::kTimeout;
}

Platform::BlockMemory PosixPlatform::NewBlockMemory(uint32_t bytes) {
  // The mapping's length stands in its first bytes, before the block.
  constexpr size_t kHeader = 16;
  const size_t length = kHeader + bytes;
  void* at = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return BlockMemory{};
  // munmap needs the length, but the release function gets only the block's address and captures
  // nothing. For a block of 4096 bytes, 4112 are mapped; starting at offset 16 keeps the block
  // 16-byte aligned, as mappings start on a page.
  std::memcpy(at, &length, sizeof length);
  return BlockMemory{static_cast<uint8_t*>(at) + kHeader, [](uint8_t* block) {
                       uint8_t* const start = block - kHeader;
                       size_t mapped = 0;
                       std::memcpy(&mapped, start, sizeof mapped);
                       munmap(start, mapped);
                     }};
}

}  // namespace tl

// The command line of tomelark-build: options, reading and writing files,
// --info and --extract.
#include "cli.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "app/startup.h"
#include "builder.h"

namespace tlb {
namespace {

constexpr const char* kProgram = "tomelark-build";

constexpr const char* kHelp =
    "Usage: tomelark-build [options] -o OUT INPUT...\n"
    "       tomelark-build --info FILE\n"
    "       tomelark-build --extract FILE [-o OUT]\n"
    "\n"
    "Builds a program file that shows a document: a copy of the Tomelark Viewer\n"
    "with the text appended to it. Run OUT to read the document; nothing else is\n"
    "needed on the reader's machine but the C library.\n"
    "\n"
    "Each INPUT is UTF-8 text; several are joined in order, each starting on a\n"
    "new line, and \"-\" reads standard input. A form feed starts a new page, and\n"
    "so does every --lines-per-page lines. Tabs expand to 8 columns, lines\n"
    "longer than 135 characters are wrapped, and characters outside code page\n"
    "437 are transliterated or replaced by '?' (with a warning naming the line).\n"
    "Input that is not text (many lines of invalid UTF-8 or NUL bytes) is\n"
    "refused.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT       the program file to write (made executable). An\n"
    "                         existing OUT must be a regular file; a symbolic\n"
    "                         link is followed and the file it names is replaced\n"
    "                         --extract writes the text there, or with -o - (or\n"
    "                         no -o) to standard output\n"
    "  --viewer PATH          the viewer program to copy (default: tomelark in\n"
    "                         the directory of tomelark-build)\n"
    "  --title TEXT           the document title: heading of the main menu and\n"
    "                         top line of the viewer, at most 39 characters\n"
    "                         (default: the first line of the input that holds\n"
    "                         more than blanks, cut to 39 characters)\n"
    "  --short-title TEXT     repeated in the backdrop behind the main menu, at\n"
    "                         most 35 characters (default: the title, or that\n"
    "                         first line, cut to 35 characters)\n"
    "  --file-name NAME       the program name recorded in the document, at most\n"
    "                         12 characters (default: the name of OUT in\n"
    "                         capitals, cut to 12)\n"
    "  --lines-per-page N     lines of every page, 1 to 255 (default 59)\n"
    "  --no-separator         no separator line after each page in the viewer\n"
    "  --print                offer printing (menu choice and F2 in the viewer)\n"
    "  --popup                offer installing the viewer as a pop-up (TSR)\n"
    "  --skip-menu            start in the viewer instead of the main menu\n"
    "  --margin N             left margin first offered for printing: the column\n"
    "                         at which printed lines start, 0 to 99 (default 1)\n"
    "  --mono-attr N          text colour on monochrome displays (default 0x0F)\n"
    "  --colour-attr N        text colour on colour displays (default 0x1F)\n"
    "  --backdrop-attr N      colour of the backdrop behind the main menu\n"
    "                         (default 0x71)\n"
    "                         Colours are PC attribute bytes 0 to 255: the\n"
    "                         background in the high four bits, the foreground\n"
    "                         in the low four.\n"
    "  --info FILE            show the trailer and page table of a program file\n"
    "  --extract FILE         write the document of a program file back as UTF-8\n"
    "                         text, with form feeds between pages\n"
    "  -V, --version          show the version\n"
    "  -h, --help             show this help\n"
    "\n"
    "Numbers are decimal or hexadecimal with 0x.\n"
    "\n"
    "Do not run strip or an executable packer on a built program file: they drop\n"
    "the document appended to it. The viewer is already stripped.\n"
    "\n"
    "Exit status: 0 on success; 1 for a usage error (an unknown option, a bad\n"
    "value, a missing INPUT or OUT, an OUT that is not a regular file); 2 when an\n"
    "input cannot be read or made into a document, or a file cannot be written.\n"
    "On an error tomelark-build prints one line and leaves no output behind.\n"
    "\n"
    "The manual pages tomelark-build(1) and tomelark(1) say more; as plain text\n"
    "without overstrikes: man -P cat tomelark-build | col -b\n";

// Exit codes: 1 for a command line that cannot be carried out as it
// stands, 2 for input that cannot be read or a file that cannot be
// written.
constexpr int kUsageError = 1;
constexpr int kFileError = 2;

struct CliError {
  std::string message;
  int code;
};

[[noreturn]] void Usage(const std::string& message) { throw CliError{message, kUsageError}; }
[[noreturn]] void Fail(const std::string& message) { throw CliError{message, kFileError}; }

std::string SystemError(int code) { return std::strerror(code); }

// Reads a whole file. `what` names it in errors ("INPUT", "the viewer").
std::vector<uint8_t> ReadWholeFile(const std::string& path, const std::string& what) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot read " + what + " " + path + ": " + SystemError(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    Fail("cannot read " + what + " " + path + ": " + SystemError(e));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    Fail("cannot read " + what + " " + path + ": " + SystemError(EISDIR));
  }
  std::vector<uint8_t> data;
  uint8_t buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      Fail("cannot read " + what + " " + path + ": " + SystemError(e));
    }
    if (n == 0) break;
    data.insert(data.end(), buffer, buffer + n);
  }
  ::close(fd);
  return data;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the two paths name one existing file.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

mode_t CurrentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

std::string DirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The file that writing to `path` replaces: `path` itself when it is a
// regular file or does not exist yet, the file a symbolic link leads to
// (a link is followed, not replaced). Anything else (a directory, a
// device, a FIFO, a socket) is refused: a build must never put a regular
// file in the place of /dev/null.
std::string OutputTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) Fail("cannot write " + path + ": " + SystemError(errno));
      if (hops == 0) return current;
      Usage("the output " + path + " is a symbolic link to " + current +
            ", which does not exist");
    }
    if (S_ISREG(st.st_mode)) return current;
    if (S_ISDIR(st.st_mode)) Fail("cannot write " + path + ": " + SystemError(EISDIR));
    if (!S_ISLNK(st.st_mode)) {
      const char* kind = S_ISFIFO(st.st_mode)  ? "a FIFO"
                         : S_ISCHR(st.st_mode) ? "a character device"
                         : S_ISBLK(st.st_mode) ? "a block device"
                         : S_ISSOCK(st.st_mode) ? "a socket"
                                                : "not a regular file";
      Usage("the output " + path + " is " + kind +
            "; tomelark-build writes only regular files");
    }
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
    ssize_t n = ::readlink(current.c_str(), target.data(), target.size() - 1);
    if (n < 0) Fail("cannot write " + path + ": " + SystemError(errno));
    std::string next(target.data(), static_cast<size_t>(n));
    if (next.empty() || next[0] != '/') next = DirName(current) + "/" + next;
    current = next;
  }
  Fail("cannot write " + path + ": " + SystemError(ELOOP));
}

// The hidden file a build writes before it renames it over the output:
// ".NAME.tomelark-build-PID.XXXXXX" beside the output, so that one left
// by a builder that was killed can be told by its name and its process.
std::string TempPrefix(const std::string& base) { return "." + base + ".tomelark-build-"; }

// Removes the temporary files that earlier builds of this output left
// behind when they were killed: those whose process no longer runs. Only
// regular files of the builder's own user are touched.
void RemoveStaleTemporaries(const std::string& dir, const std::string& base) {
  const std::string prefix = TempPrefix(base);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const struct dirent* entry = ::readdir(d)) {
    std::string_view name = entry->d_name;
    if (name.substr(0, prefix.size()) != prefix) continue;
    std::string_view rest = name.substr(prefix.size());  // PID.XXXXXX
    const size_t dot = rest.find('.');
    if (dot == std::string_view::npos || dot == 0 || rest.size() - dot - 1 != 6) continue;
    long pid = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + dot, pid);
    if (ec != std::errc() || end != rest.data() + dot || pid <= 0) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still running
    const std::string full = (dir == "/" ? "" : dir) + "/" + std::string(name);
    struct stat st;
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    ::unlink(full.c_str());
  }
  ::closedir(d);
}

// A file written beside its final place and renamed over it at the end,
// so that the final place is either untouched or complete. Until Commit,
// the destructor removes it again (also when an error is thrown).
class AtomicFile {
 public:
  // `path` is the name given on the command line, for messages.
  AtomicFile(const std::string& path, mode_t mode) : path_(path), mode_(mode) {
    target_ = OutputTarget(path);
    const std::string dir = DirName(target_);
    const std::string base = BaseName(target_);
    if (base.empty()) Fail("cannot write " + path + ": " + SystemError(EISDIR));
    RemoveStaleTemporaries(dir, base);
    std::string temp = (dir == "/" ? "" : dir) + "/" + TempPrefix(base) +
                       std::to_string(::getpid()) + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) Fail("cannot write " + path + ": " + SystemError(errno));
    temp_ = name.data();
    buffer_.reserve(kBufferSize);
  }
  ~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kBufferSize) Flush();
    if (bytes.size() >= kBufferSize) {
      WriteAll(bytes);
    } else {
      buffer_.append(bytes);
    }
    written_ += bytes.size();
  }
  void Write(std::span<const uint8_t> bytes) {
    Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  uint64_t Written() const { return written_; }

  void Commit() {
    Flush();
    if (::fchmod(fd_, mode_ & ~CurrentUmask()) != 0) Fail("cannot write " + path_ + ": " + SystemError(errno));
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail("cannot write " + path_ + ": " + SystemError(errno));
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
      Fail("cannot write " + path_ + ": " + SystemError(errno));
    }
    temp_.clear();
  }

 private:
  static constexpr size_t kBufferSize = 1 << 18;

  void Flush() {
    WriteAll(buffer_);
    buffer_.clear();
  }
  void WriteAll(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail("cannot write " + path_ + ": " + SystemError(errno));
      done += static_cast<size_t>(n);
    }
  }

  std::string path_, target_, temp_;
  mode_t mode_;
  int fd_ = -1;
  std::string buffer_;
  uint64_t written_ = 0;
};

void WriteFileAtomically(const std::string& path, std::string_view data, mode_t mode) {
  AtomicFile file(path, mode);
  file.Write(data);
  file.Commit();
}

// Decimal, or hexadecimal after 0x; nothing else, and within min..max.
long ParseNumber(const std::string& option, const std::string& text, long min, long max) {
  std::string_view digits = text;
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  long value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (digits.empty() || digits[0] == '-' || digits[0] == '+' || ec == std::errc::invalid_argument ||
      end != digits.data() + digits.size()) {
    Usage(option + " needs a number, not \"" + text + "\"");
  }
  if (ec == std::errc::result_out_of_range || value < min || value > max) {
    Usage(option + " must be " + std::to_string(min) + " to " + std::to_string(max) + ", not " +
         text);
  }
  return value;
}

std::string DefaultViewer() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "tomelark";
  std::string self(buffer, static_cast<size_t>(n));
  size_t slash = self.find_last_of('/');
  return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + "tomelark";
}

// A code page 437 field from UTF-8 command-line text.
std::string FieldText(const std::string& utf8, const char* what, size_t limit, std::ostream& err) {
  int unmapped = 0;
  std::string text = Utf8ToCp437(utf8, unmapped);
  if (text.size() > limit) {
    Usage(std::string(what) + " is " + std::to_string(text.size()) + " characters long; at most " +
         std::to_string(limit) + " fit");
  }
  if (unmapped > 0) {
    err << kProgram << ": warning: " << what << ": " << unmapped
        << (unmapped == 1 ? " character" : " characters")
        << " not in code page 437 replaced by '?'\n";
  }
  return text;
}

// When the viewer given already carries a document laid out as this
// builder writes it, only its executable part is used.
size_t ExecutableSize(std::span<const uint8_t> viewer) {
  DocTrailer trailer;
  std::vector<PageRecord> records;
  std::vector<Page> pages;
  std::string error;
  if (!ReadDocument(viewer, trailer, records, pages, error)) return viewer.size();
  uint64_t position = records.front().position;
  for (const PageRecord& r : records) {
    if (r.position != position) return viewer.size();
    position += r.storedLength;
  }
  if (trailer.indexPosition != position ||
      position - 1 + tl::kPageRecordSize * records.size() + tl::kTrailerSize != viewer.size()) {
    return viewer.size();
  }
  return records.front().position - 1;
}

std::string Quoted(std::span<const uint8_t> field) {
  std::string_view text(reinterpret_cast<const char*>(field.data()), field.size());
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return "\"" + Cp437ToUtf8(text) + "\"";
}

std::string Hex(unsigned value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%0*X", width, value);
  return buffer;
}

std::string FlagText(int16_t flag) {
  if (flag == 0) return "off";
  if (flag == -1) return "on";
  return "on (" + Hex(static_cast<uint16_t>(flag), 4) + ")";
}

void PrintInfo(const std::string& path, size_t size, const DocTrailer& t,
               const std::vector<PageRecord>& records, std::ostream& out) {
  out << "File:                " << path << " (" << size << " bytes)\n";
  if (!records.empty()) {
    out << "Executable part:     " << records.front().position - 1 << " bytes\n";
  }
  out << "File name:           " << Quoted(t.fileName) << "\n"
      << "Title:               " << Quoted(t.title) << "\n"
      << "Short title:         " << Quoted(t.shortTitle) << "\n"
      << "Pages:               " << t.pageCount << "\n"
      << "Lines per page:      " << t.linesPerPage << "\n"
      << "Separator line:      " << FlagText(t.pageSeparator) << "\n"
      << "Page table at:       " << t.indexPosition << "\n"
      << "Default margin:      " << t.defaultMargin << "\n"
      << "Mono attribute:      " << Hex(t.monoAttr, 2) << "\n"
      << "Colour attribute:    " << Hex(t.colourAttr, 2) << "\n"
      << "Backdrop attribute:  " << Hex(t.backdropAttr, 2) << "\n"
      << "Skip menu:           " << FlagText(t.skipMenu) << "\n"
      << "Printing:            " << FlagText(t.printEnabled) << "\n"
      << "Pop-up mode:         " << FlagText(t.residentEnabled) << "\n";
  if (t.reserved1 != 0 || t.reserved2 != 0) {
    out << "Reserved words:      " << Hex(t.reserved1, 4) << " " << Hex(t.reserved2, 4) << "\n";
  }
  if (records.empty()) return;
  out << "\n Page   Position  Stored  Lines\n";
  for (size_t p = 0; p < records.size(); ++p) {
    char line[64];
    std::snprintf(line, sizeof line, "%5zu %10u %7u %6u\n", p + 1,
                  static_cast<unsigned>(records[p].position),
                  static_cast<unsigned>(records[p].storedLength),
                  static_cast<unsigned>(records[p].lineCount));
    out << line;
  }
}

struct Arguments {
  Options options;
  std::optional<std::string> output, viewer, title, shortTitle, fileName, info, extract;
  std::vector<std::string> inputs;
  bool help = false, version = false;
};

Arguments Parse(int argc, char** argv) {
  Arguments a;
  bool positionalOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (positionalOnly || arg == "-" || arg.empty() || arg[0] != '-') {
      if (arg == "-" && std::find(a.inputs.begin(), a.inputs.end(), "-") != a.inputs.end()) {
        Usage("standard input (\"-\") can be read only once");
      }
      a.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      positionalOnly = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    if (arg.rfind("--", 0) == 0) {
      size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
      }
    }
    auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= argc) Usage("option " + name + " needs a value");
      return argv[++i];
    };
    auto flag = [&](bool& target) {
      if (inlineValue) Usage("option " + name + " takes no value");
      target = true;
    };
    Options& o = a.options;
    if (name == "-h" || name == "--help") {
      flag(a.help);
    } else if (name == "-V" || name == "--version") {
      flag(a.version);
    } else if (name == "-o" || name == "--output") {
      a.output = value();
    } else if (name == "--viewer") {
      a.viewer = value();
    } else if (name == "--title") {
      a.title = value();
    } else if (name == "--short-title") {
      a.shortTitle = value();
    } else if (name == "--file-name") {
      a.fileName = value();
    } else if (name == "--lines-per-page") {
      o.linesPerPage = static_cast<int>(ParseNumber(name, value(), 1, 255));
    } else if (name == "--no-separator") {
      bool noSeparator = false;
      flag(noSeparator);
      o.separator = !noSeparator;
    } else if (name == "--print") {
      flag(o.print);
    } else if (name == "--popup") {
      flag(o.popup);
    } else if (name == "--skip-menu") {
      flag(o.skipMenu);
    } else if (name == "--margin") {
      o.margin = static_cast<int>(ParseNumber(name, value(), 0, 99));
    } else if (name == "--mono-attr") {
      o.monoAttr = static_cast<uint16_t>(ParseNumber(name, value(), 0, 255));
    } else if (name == "--colour-attr" || name == "--color-attr") {
      o.colourAttr = static_cast<uint16_t>(ParseNumber(name, value(), 0, 255));
    } else if (name == "--backdrop-attr") {
      o.backdropAttr = static_cast<uint16_t>(ParseNumber(name, value(), 0, 255));
    } else if (name == "--info") {
      a.info = value();
    } else if (name == "--extract") {
      a.extract = value();
    } else {
      Usage("unknown option " + name + " (try --help)");
    }
  }
  return a;
}

// A document that cannot be read: what is wrong, and for a missing
// trailer the likely cause.
std::string DocumentError(const DocTrailer& trailer, const std::string& error) {
  if (trailer.magic == tl::kTrailerMagic) return "the document is damaged: " + error;
  return "its trailer is missing, so it carries no document (" + error +
         "); strip and executable packers remove the document that a build appends";
}

int Info(const Arguments& a, std::ostream& out, std::ostream& err) {
  std::vector<uint8_t> file = ReadWholeFile(*a.info, "the file");
  DocTrailer trailer;
  std::vector<PageRecord> records;
  std::vector<Page> pages;
  std::string error;
  bool ok = ReadDocument(file, trailer, records, pages, error);
  if (trailer.magic == tl::kTrailerMagic) PrintInfo(*a.info, file.size(), trailer, records, out);
  if (!ok) {
    out.flush();
    err << kProgram << ": " << *a.info << ": " << DocumentError(trailer, error) << "\n";
    return kFileError;
  }
  return 0;
}

int Extract(const Arguments& a, std::ostream& out) {
  std::vector<uint8_t> file = ReadWholeFile(*a.extract, "the file");
  DocTrailer trailer;
  std::vector<PageRecord> records;
  std::vector<Page> pages;
  std::string error;
  if (!ReadDocument(file, trailer, records, pages, error)) {
    Fail(*a.extract + ": " + DocumentError(trailer, error));
  }
  std::string text = ExtractText(pages);
  const bool toStdout = !a.output || *a.output == "-";
  if (!toStdout && SameFile(*a.output, *a.extract)) {
    Usage("the output " + *a.output + " would replace the program file it is extracted from");
  }
  if (!toStdout) {
    WriteFileAtomically(*a.output, text, 0666);
  } else {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) Fail("cannot write to standard output");
  }
  return 0;
}

// The first `limit` characters of `text`, without blanks at the end.
std::string Cut(const std::string& text, size_t limit) {
  std::string_view cut = std::string_view(text).substr(0, limit);
  while (!cut.empty() && cut.back() == ' ') cut.remove_suffix(1);
  return std::string(cut);
}

bool HasLetterOrDigit(std::string_view cp437) {
  for (char ch : cp437) {
    const auto c = static_cast<uint8_t>(ch);
    if ((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
        (c >= 0x80 && c <= 0xA5)) {
      return true;
    }
  }
  return false;
}

// Reads one input in parts into the paginator. Input that looks like
// binary data ends the build after a few lines.
void ReadInput(const std::string& path, std::istream& in, TextPaginator& paginator,
               const std::string& inputName) {
  auto check = [&] {
    if (paginator.LooksBinary()) {
      Fail(inputName + " does not look like UTF-8 text: too many invalid UTF-8 or NUL bytes; "
           "nothing was written. Text in another encoding can be converted first (for "
           "example iconv -f LATIN1 -t UTF-8)");
    }
  };
  std::vector<char> buffer(1 << 16);
  if (path == "-") {
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      const std::streamsize n = in.gcount();
      if (n <= 0) break;
      paginator.Feed(std::string_view(buffer.data(), static_cast<size_t>(n)));
      check();
    }
    if (in.bad()) Fail("cannot read standard input");
  } else {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("cannot read INPUT " + path + ": " + SystemError(errno));
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) Fail("cannot read INPUT " + path + ": " + SystemError(errno));
    if (S_ISDIR(st.st_mode)) Fail("cannot read INPUT " + path + ": " + SystemError(EISDIR));
    for (;;) {
      ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail("cannot read INPUT " + path + ": " + SystemError(errno));
      if (n == 0) break;
      paginator.Feed(std::string_view(buffer.data(), static_cast<size_t>(n)));
      check();
    }
  }
  paginator.EndInput();
  check();
}

int Build(Arguments& a, std::istream& in, std::ostream& err) {
  Options& o = a.options;
  if (a.inputs.empty()) Usage("no INPUT given (try --help)");
  if (!a.output) Usage("no output file given (-o OUT)");
  if (*a.output == "-") Usage("a program file cannot be written to standard output (-o -)");
  if (a.title) o.title = FieldText(*a.title, "the title", kTitleLength, err);
  if (a.shortTitle) {
    o.shortTitle = FieldText(*a.shortTitle, "the short title", kShortTitleLength, err);
  } else if (a.title) {
    o.shortTitle = Cut(o.title, kShortTitleLength);
  }
  if (a.fileName) {
    o.fileName = FieldText(*a.fileName, "the file name", kFileNameLength, err);
  } else {
    int unmapped = 0;
    o.fileName = Utf8ToCp437(BaseName(*a.output), unmapped);
    if (o.fileName.size() > static_cast<size_t>(kFileNameLength)) o.fileName.resize(kFileNameLength);
  }
  for (char& c : o.fileName)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');

  const std::string viewerPath = a.viewer ? *a.viewer : DefaultViewer();
  for (const std::string& input : a.inputs) {
    if (input != "-" && SameFile(*a.output, input)) {
      Usage("the output " + *a.output + " would replace INPUT; choose another output file");
    }
  }
  if (SameFile(*a.output, viewerPath)) {
    Usage("the output " + *a.output + " would replace the viewer; choose another output file");
  }
  // Refuses outputs that are not regular files before any work.
  OutputTarget(*a.output);
  // Every input must be there before the output is touched.
  for (const std::string& input : a.inputs) {
    if (input != "-" && ::access(input.c_str(), R_OK) != 0) {
      Fail("cannot read INPUT " + input + ": " + SystemError(errno));
    }
  }

  std::vector<uint8_t> viewer = ReadWholeFile(viewerPath, "the viewer");
  const size_t executable = ExecutableSize(viewer);
  if (executable != viewer.size()) {
    err << kProgram << ": warning: the viewer " << viewerPath
        << " already carries a document; it is replaced\n";
  }

  AtomicFile file(*a.output, 0755);
  file.Write(std::span(viewer).first(executable));
  viewer = {};

  // Warnings: a few are useful, thousands hide the one that matters.
  constexpr long kWarningsShown = 20;
  long warningCount = 0;
  std::string inputName;
  size_t pageCount = 0;
  DocumentWriter writer(o, file.Written(), [&file](std::string_view bytes) { file.Write(bytes); });
  TextPaginator paginator(
      o.linesPerPage,
      [&](const Page& page, const std::vector<std::string>& stored) {
        ++pageCount;
        if (pageCount > static_cast<size_t>(tl::kMaxPages)) return;  // only counted
        try {
          writer.AddPage(page, stored);
        } catch (const std::invalid_argument& e) {
          Fail(e.what());
        }
      },
      [&](const std::string& warning) {
        ++warningCount;
        if (warningCount <= kWarningsShown) {
          err << kProgram << ": warning: " << inputName << ": " << warning << "\n";
        }
      });
  for (const std::string& input : a.inputs) {
    inputName = input == "-" ? "standard input" : input;
    ReadInput(input, in, paginator, inputName);
  }
  paginator.Finish();
  if (warningCount > kWarningsShown) {
    err << kProgram << ": " << (warningCount - kWarningsShown) << " more warnings not shown\n";
  }
  const std::string what = a.inputs.size() == 1 ? inputName : "the inputs";
  if (pageCount > static_cast<size_t>(tl::kMaxPages)) {
    Fail(what + " makes " + std::to_string(pageCount) + " pages; at most " +
         std::to_string(tl::kMaxPages) + " fit (try a larger --lines-per-page)");
  }

  // Titles not given come from the first line that holds more than blanks.
  const std::optional<std::string>& first = paginator.FirstTextLine();
  if (!a.title && first) o.title = Cut(*first, kTitleLength);
  if (!a.shortTitle && !a.title && first) o.shortTitle = Cut(*first, kShortTitleLength);
  if (!a.title && !a.shortTitle && first && !HasLetterOrDigit(o.shortTitle)) {
    err << kProgram << ": warning: the first line of " << what
        << " holds no letters or digits, so the titles taken from it show nothing but \""
        << Cp437ToUtf8(o.shortTitle) << "\" (give --title and --short-title)\n";
  } else if (!o.shortTitle.empty() && !HasLetterOrDigit(o.shortTitle)) {
    err << kProgram << ": warning: the short title \"" << Cp437ToUtf8(o.shortTitle)
        << "\" holds no letters or digits: the backdrop behind the main menu shows only "
           "its ornament\n";
  }

  const size_t stride = static_cast<size_t>(o.linesPerPage) + (o.separator ? 1 : 0);
  if (stride < 22 || stride * pageCount < 23) {
    err << kProgram << ": warning: the viewer shows 23 lines at a time; with " << stride
        << " lines per page (separator included) and " << pageCount
        << (pageCount == 1 ? " page" : " pages") << " the screen may not fill\n";
  }

  try {
    writer.Finish(o);
  } catch (const std::invalid_argument& e) {
    Fail(e.what());
  }
  file.Commit();
  return 0;
}

// "1.8" from the banner "Tomelark Viewer v1.8, ...".
std::string Version() {
  std::string_view banner = tl::kBanner;
  const size_t v = banner.find(" v");
  const size_t end = banner.find(',', v);
  return std::string(banner.substr(v + 2, end - v - 2));
}

}  // namespace

int RunBuilder(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
  try {
    Arguments a = Parse(argc, argv);
    if (a.help) {
      out << kHelp;
      return 0;
    }
    if (a.version) {
      out << kProgram << " " << Version() << " (Tomelark Viewer v" << Version() << ")\n"
          << "Copyright (c) 2026-2027 the Tomelark Viewer developers. MIT licence.\n"
          << "Every document it makes holds the viewer: tomelark --version names the\n"
          << "libraries linked into it and their licences.\n";
      return 0;
    }
    if (a.info && a.extract) Usage("--info and --extract cannot be used together");
    if ((a.info || a.extract) && !a.inputs.empty()) {
      Usage("--info and --extract take no INPUT (\"" + a.inputs.front() + "\")");
    }
    if (a.info) return Info(a, out, err);
    if (a.extract) return Extract(a, out);
    return Build(a, in, err);
  } catch (const CliError& e) {
    err << kProgram << ": " << e.message << "\n";
    return e.code;
  } catch (const std::bad_alloc&) {
    err << kProgram << ": out of memory\n";
    return kFileError;
  }
}

}  // namespace tlb

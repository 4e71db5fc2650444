// The command line of tomelark-build: options, reading and writing files,
// --info and --extract.
#include "cli.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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

// Starts the warnings and error messages that go to the error stream, and is the name that
// --version prints.
constexpr const char* kProgram = "tomelark-build";

// Printed whole by --help. The numbers in it are plain text and not built from the constants, so a
// change to kDefaultWrap, kSmallestWrap, kWarningsShown or a range checked in Parse has to be made
// here as well.
constexpr const char* kHelp =
    "Usage: tomelark-build [options] -o OUT INPUT...\n"
    "       tomelark-build --info FILE\n"
    "       tomelark-build --extract FILE [-o OUT]\n"
    "\n"
    "Builds a program file that shows a document: a copy of the Tomelark Viewer\n"
    "with the text appended to it. Run OUT to read the document; nothing else is\n"
    "needed on the reader's machine but the C library.\n"
    "\n"
    "Each INPUT is UTF-8 text, or UTF-16 that starts with a byte-order mark;\n"
    "several are joined in order, each starting on a new line, and \"-\" reads\n"
    "standard input. A form feed starts a new page, and so does every\n"
    "--lines-per-page lines. Tabs expand to 8 columns, lines wider than --wrap\n"
    "are wrapped, and characters outside code page 437 are transliterated or\n"
    "replaced by '?' (with a warning naming the line; at most 5 warnings are\n"
    "shown, then their count). Input that is not text (a NUL byte, or many lines\n"
    "of invalid UTF-8) is refused.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT       the program file to write (made executable). An\n"
    "                         existing OUT must be a regular file. A symbolic\n"
    "                         link is followed and the file it names is\n"
    "                         replaced, except a link in a sticky folder that\n"
    "                         anyone may write to (such as /tmp) whose owner is\n"
    "                         neither you nor the folder's owner: that is\n"
    "                         refused. With --extract, OUT receives the text;\n"
    "                         -o - (or no -o) writes it to standard output.\n"
    "  --viewer PATH          the viewer program to copy (default: tomelark in\n"
    "                         the directory of tomelark-build)\n"
    "  --like DOC             take the title, short title, lines per page,\n"
    "                         separator, flags, margin and colours from the\n"
    "                         program file DOC; options given here win\n"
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
    "  --wrap COLUMNS         wrap lines wider than COLUMNS at a blank, 20 to 135\n"
    "                         (default 80, the width of the screen, so that\n"
    "                         paragraphs read without panning). A line without\n"
    "                         a blank to wrap at stays whole up to 135\n"
    "                         characters, where the viewer pans; --wrap 135\n"
    "                         keeps wide tables and code whole.\n"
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
    "  -q, --quiet            no summary line after a build (it is shown only\n"
    "                         when standard output is a terminal)\n"
    "  --info FILE            show the trailer and page table of a program file,\n"
    "                         and the options that build it again\n"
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
    "On an error tomelark-build prints one line (after the warnings shown so\n"
    "far) and leaves no output behind.\n"
    "\n"
    "The manual pages tomelark-build(1) and tomelark(1) say more (before they\n"
    "are installed: man ./docs/tomelark-build.1 in the source tree); as plain\n"
    "text without overstrikes: man -P cat tomelark-build | col -b\n";

// Exit codes: 1 for a command line that cannot be carried out as it
// stands, 2 for input that cannot be read or a file that cannot be
// written.
constexpr int kUsageError = 1;
constexpr int kFileError = 2;

// Carries one message and the exit code to RunBuilder, which prints the one and returns the other.
// It does not derive from std::exception, so the handlers for std::invalid_argument in Build let
// it pass.
struct CliError {
  std::string message;
  int code;
};

// Throwing instead of calling exit lets destructors run, so an AtomicFile still open removes its
// temporary file. [[noreturn]] lets functions such as OutputTarget end in a call of Fail without a
// return after it.
[[noreturn]] void Usage(const std::string& message) { throw CliError{message, kUsageError}; }
[[noreturn]] void Fail(const std::string& message) { throw CliError{message, kFileError}; }

std::string SystemError(int code) { return std::strerror(code); }

// A path that ends in a slash gives an empty name: "docs/out" gives "out", "docs/" gives "".
// AtomicFile relies on this to refuse such an output.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the two paths name one existing file.
bool SameFile(const std::string& a, const std::string& b) {
  // Device and inode are compared, not names, so "a", "./a", a hard link and a symbolic link to
  // the same file all match. If either path cannot be looked up the answer is false, so an output
  // that does not exist yet clashes with nothing.
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The mask can be learned from umask only by setting a new one, so it is set to 0 for a moment and
// put back. Commit needs the value because fchmod, unlike open, does not apply the mask itself.
mode_t CurrentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// "out" gives ".", "docs/out" gives "docs" and "/out" gives "/". The root is the one result that
// ends in a slash, which is why code that joins a folder and a name tests for "/" first.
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
  // Round 0 looks at the name given, and each later round at what one more link leads to, so up to
  // 40 links can be followed. Links that lead in a circle run out of rounds and end in ELOOP
  // below.
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st;
    // lstat looks at the link itself where stat would go straight to its end. Each link on the way
    // can thus be checked for its owner.
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) Fail("cannot write " + path + ": " + SystemError(errno));
      // A missing file is fine only for the name given, since the build creates it. In a later
      // round it means that a link leads nowhere, which is refused rather than creating a file at
      // the far end.
      if (hops == 0) return current;
      Usage("the output " + path + " is a symbolic link to " + current +
            ", which does not exist");
    }
    if (S_ISREG(st.st_mode)) return current;
    // A directory ends with the system's wording and exit code 2. The other kinds that cannot be
    // written, named below, count as usage errors with code 1.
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
    // As the kernel's protected-symlinks rule has it: in a sticky folder
    // that anyone may write to, a link is followed only when its owner is
    // the caller or the folder's owner, so that a link planted in /tmp by
    // another user cannot make the build replace a file of the caller's.
    struct stat folder;
    if (::stat(DirName(current).c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
        (folder.st_mode & S_IWOTH) != 0 && st.st_uid != ::geteuid() &&
        st.st_uid != folder.st_uid) {
      Usage("the output " + path + (hops == 0 ? "" : " leads to " + current + ", which") +
            " is a symbolic link of another user in the shared folder " + DirName(current) +
            "; it is not followed (choose another output file)");
    }
    // For a link st_size is the length of the path it holds. Some file systems, such as /proc,
    // report 0, and 255 is assumed then. readlink adds no terminator, so the string is built from
    // the count it returns.
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
    ssize_t n = ::readlink(current.c_str(), target.data(), target.size() - 1);
    if (n < 0) Fail("cannot write " + path + ": " + SystemError(errno));
    std::string next(target.data(), static_cast<size_t>(n));
    // A relative target counts from the folder of the link, not from the working directory: the
    // link /a/b holding "c/d" leads to /a/c/d.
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
  // Clearing up is optional, so a folder that cannot be listed is passed over in silence. If no
  // file can be created there either, mkstemp in the AtomicFile constructor reports it.
  if (d == nullptr) return;
  while (const struct dirent* entry = ::readdir(d)) {
    std::string_view name = entry->d_name;
    if (name.substr(0, prefix.size()) != prefix) continue;
    std::string_view rest = name.substr(prefix.size());  // PID.XXXXXX
    const size_t dot = rest.find('.');
    // Wants a process number, a dot and exactly six characters, as many as mkstemp fills in. For
    // "812.a1B2c3" dot is 3 and 10 - 3 - 1 is 6, so the name goes on to the next test.
    if (dot == std::string_view::npos || dot == 0 || rest.size() - dot - 1 != 6) continue;
    long pid = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + dot, pid);
    // Everything before the dot must be one positive number. Zero or a negative number would make
    // the kill below ask about process groups instead of a single process.
    if (ec != std::errc() || end != rest.data() + dot || pid <= 0) continue;
    // Signal 0 delivers nothing and just asks whether the process exists. ESRCH alone proves that
    // it is gone; another error, such as EPERM for a process of another user, means it may still
    // be writing, so the file stays.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still running
    const std::string full = (dir == "/" ? "" : dir) + "/" + std::string(name);
    struct stat st;
    // With lstat a symbolic link that happens to have a matching name is seen as a link, fails the
    // test for a regular file and is left alone.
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
    // The folder, the temporary name and the final rename all come from this resolved path, so a
    // symbolic link given as output stays a link and the file behind it is replaced. path_ serves
    // messages only.
    target_ = OutputTarget(path);
    const std::string dir = DirName(target_);
    const std::string base = BaseName(target_);
    // An output such as "new/" that does not exist gets through OutputTarget but leaves no file
    // name, so it is refused here as a directory.
    if (base.empty()) Fail("cannot write " + path + ": " + SystemError(EISDIR));
    RemoveStaleTemporaries(dir, base);
    // The temporary file has to lie in the folder of the target because rename cannot move a file
    // to another file system. The process number in the name is what RemoveStaleTemporaries reads
    // back in a later build.
    std::string temp = (dir == "/" ? "" : dir) + "/" + TempPrefix(base) +
                       std::to_string(::getpid()) + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    // mkstemp writes its six characters over the X's, hence the writable copy with a terminator.
    // It creates the file readable and writable by its owner alone; Commit sets the final mode.
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) Fail("cannot write " + path + ": " + SystemError(errno));
    temp_ = name.data();
    buffer_.reserve(kBufferSize);
  }
  // Undoes whatever is still open. After a complete Commit fd_ is -1 and temp_ is empty, so
  // nothing happens; if Commit failed after closing, the temporary file is still removed.
  ~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Gathers small pieces into blocks of up to 262144 bytes. With 200000 bytes held and 100000
  // arriving, the buffer is written out first and the new piece then held. A piece of the full
  // block size or more goes straight to the file, after the flush, so the bytes keep their order.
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
  // Counts the bytes accepted, including those still in the buffer. Build depends on that: it
  // tells the writer where the document starts before the copied viewer need have reached the
  // disk.
  uint64_t Written() const { return written_; }

  // The order matters. The mode is set while the descriptor is open, and close comes before rename
  // because some file systems report a failed write only then. The target is replaced only after
  // each step before has succeeded.
  void Commit() {
    Flush();
    // Gives the file the mode that an ordinary creation would have: with a mask of 022, 0666 for
    // extracted text becomes 0644 and 0755 for a program stays 0755.
    if (::fchmod(fd_, mode_ & ~CurrentUmask()) != 0) Fail("cannot write " + path_ + ": " + SystemError(errno));
    const int fd = fd_;
    // Cleared before close is called, so that the destructor does not close the same number again
    // when close reports an error.
    fd_ = -1;
    if (::close(fd) != 0) Fail("cannot write " + path_ + ": " + SystemError(errno));
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
      Fail("cannot write " + path_ + ": " + SystemError(errno));
    }
    // The temporary name no longer exists after the rename. Clearing it tells the destructor that
    // there is nothing to remove.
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
    // write may take fewer bytes than it is offered, so the rest is offered again until all are
    // gone. A call interrupted by a signal before it wrote anything is simply repeated.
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

// Decimal, or hexadecimal after 0x; nothing else, and within min..max.
long ParseNumber(const std::string& option, const std::string& text, long min, long max) {
  std::string_view digits = text;
  int base = 10;
  // A bare "0x" does not count as a hexadecimal prefix. It is read as decimal, the conversion
  // stops at the x, and the text is refused as not a number.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  long value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // from_chars accepts a minus sign, so signs are refused by looking at the text; this also
  // catches "0x-5" once the prefix is gone. A conversion that stops early, as in "12k", shows as
  // an end that is not the end of the text.
  if (digits.empty() || digits[0] == '-' || digits[0] == '+' || ec == std::errc::invalid_argument ||
      end != digits.data() + digits.size()) {
    Usage(option + " needs a number, not \"" + text + "\"");
  }
  // A number too large for long leaves value at 0, which could lie within the range, so the error
  // code is tested along with the limits. Such a number gets the message that names the range.
  if (ec == std::errc::result_out_of_range || value < min || value > max) {
    Usage(option + " must be " + std::to_string(min) + " to " + std::to_string(max) + ", not " +
         text);
  }
  return value;
}

// /proc/self/exe is a link to the running program, so /usr/bin/tomelark-build leads to
// /usr/bin/tomelark whatever the working directory is. Where the link cannot be read, the plain
// name is used, which open looks up in the working directory.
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
  // The length is taken after the conversion, when a character is one byte; "é" comes in as two
  // bytes of UTF-8 and counts once. Text that is too long is an error here, while titles taken
  // from the input are cut.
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

// Reads `into.size()` bytes at `offset` of the open file `fd`.
bool ReadFully(int fd, uint64_t offset, std::span<uint8_t> into) {
  // pread takes the position as an argument, so reads at scattered offsets need no seek. Reaching
  // the end of the file before the span is full gives false and leaves errno as it was, which
  // ReadViewer uses to tell the two failures apart.
  size_t done = 0;
  while (done < into.size()) {
    const ssize_t n =
        ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// When the viewer given already carries a document laid out as this
// builder writes it, only its executable part is used. Its page table is
// enough to tell: the pages are neither read nor decoded.
uint64_t ExecutableSize(uint64_t size, const ReadAt& readAt) {
  // Returning `size` means that the whole file counts as executable. That is the answer for a file
  // without a readable index and for one whose parts do not fit together without gaps.
  DocTrailer trailer;
  std::vector<PageRecord> records;
  std::string error;
  if (!ReadDocumentIndex(size, readAt, trailer, records, error)) return size;
  // Positions count from 1, so the byte offset is the position less 1. With 1000 bytes of program
  // and pages stored in 300 and 200 bytes, the records must say 1001 and 1301, the page table must
  // be at 1501, and the table and trailer must end the file exactly.
  uint64_t position = records.front().position;
  for (const PageRecord& r : records) {
    if (r.position != position) return size;
    position += r.storedLength;
  }
  if (trailer.indexPosition != position ||
      position - 1 + tl::kPageRecordSize * records.size() + tl::kTrailerSize != size) {
    return size;
  }
  return records.front().position - 1;
}

// The executable part of the viewer program at `path`; `carriesDocument`
// tells whether a document followed it.
std::vector<uint8_t> ReadViewer(const std::string& path, bool& carriesDocument) {
  const std::string what = "cannot read the viewer " + path + ": ";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(what + SystemError(errno));
  // Closes the descriptor on every way out of the function, including the exceptions that Fail
  // throws.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) Fail(what + SystemError(errno));
  if (S_ISDIR(st.st_mode)) Fail(what + SystemError(EISDIR));
  if (!S_ISREG(st.st_mode)) Fail(what + "not a regular file");
  const auto size = static_cast<uint64_t>(st.st_size);
  const uint64_t executable = ExecutableSize(size, [fd](uint64_t offset, std::span<uint8_t> into) {
    return ReadFully(fd, offset, into);
  });
  // ExecutableSize returns the full size when it finds no document, so any difference means that
  // one was cut off.
  carriesDocument = executable != size;
  std::vector<uint8_t> bytes(executable);
  // ReadFully also fails without a system error, when the file has become shorter since fstat.
  // Clearing errno first makes sure that an old error is not reported in that case.
  errno = 0;
  if (!ReadFully(fd, 0, bytes)) Fail(what + (errno != 0 ? SystemError(errno) : "it is cut short"));
  return bytes;
}

// Trailer fields are padded, so blanks and NUL bytes at the end are dropped before the text is
// turned into UTF-8 for display.
std::string Quoted(std::span<const uint8_t> field) {
  std::string_view text(reinterpret_cast<const char*>(field.data()), field.size());
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return "\"" + Cp437ToUtf8(text) + "\"";
}

// The width is a minimum for the digits after 0x: 7 with width 4 gives "0x0007", and a larger
// value is not cut.
std::string Hex(unsigned value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%0*X", width, value);
  return buffer;
}

// Any value but 0 counts as on. One other than the usual -1 is shown as well, and the cast to 16
// bits keeps it to four digits: -2 appears as 0xFFFE.
std::string FlagText(int16_t flag) {
  if (flag == 0) return "off";
  if (flag == -1) return "on";
  return "on (" + Hex(static_cast<uint16_t>(flag), 4) + ")";
}

// Also used for a damaged document whose trailer could be read. The page table may then be empty,
// so the parts that need a record are skipped.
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
    // The field widths match the heading printed above: 5, then 10, 7 and 6 with a blank before
    // each. Change the two together.
    std::snprintf(line, sizeof line, "%5zu %10u %7u %6u\n", p + 1,
                  static_cast<unsigned>(records[p].position),
                  static_cast<unsigned>(records[p].storedLength),
                  static_cast<unsigned>(records[p].lineCount));
    out << line;
  }
}

// The wrap column when --wrap is not given: the width of the screen.
constexpr int kDefaultWrap = 80;
constexpr int kSmallestWrap = 20;

// The settings of the trailer that --like can take from a document.
enum Setting : unsigned {
  // Each value is a bit of its own so that Arguments::given can hold them all. The titles need no
  // bit because their std::optional already tells whether they were given.
  kLinesPerPage = 1, kSeparator = 2, kPrint = 4, kPopup = 8, kSkipMenu = 16, kMargin = 32,
  kMonoAttr = 64, kColourAttr = 128, kBackdropAttr = 256,
};

// The optional members tell an option that was left out from one with an empty value, so --title
// "" counts as given. The members of `options` always hold some value, which is why `given` keeps
// track of them separately.
struct Arguments {
  Options options;
  std::optional<std::string> output, viewer, title, shortTitle, fileName, info, extract, like;
  std::vector<std::string> inputs;
  int wrap = kDefaultWrap;
  bool help = false, version = false, quiet = false;
  unsigned given = 0;  // the settings given on the command line
};

// Reads the whole command line and throws at the first option it cannot accept. Whether the
// options go together is left to RunBuilder and Build. An option given twice keeps its last value,
// while inputs add up in order.
Arguments Parse(int argc, char** argv) {
  Arguments a;
  bool positionalOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // After "--" everything is an input, even if it starts with a dash. A single "-" stands for
    // standard input in both cases.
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
    // Only long options may carry a value after an equals sign, and the first sign splits:
    // "--title=a=b" gives the value "a=b". A short form such as "-o=x" is looked up whole and
    // refused as unknown.
    if (arg.rfind("--", 0) == 0) {
      size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
      }
    }
    // Without an inline value this takes the next argument and moves `i` past it, so it may be
    // called only once for an option. The next argument is taken even if it starts with a dash, as
    // "-o -" needs.
    auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= argc) Usage("option " + name + " needs a value");
      return argv[++i];
    };
    // An option that is a plain switch refuses "--print=no" instead of ignoring the value and
    // switching printing on.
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
      a.given |= kLinesPerPage;
    } else if (name == "--wrap") {
      a.wrap = static_cast<int>(ParseNumber(name, value(), kSmallestWrap, kWrapColumn));
    } else if (name == "--no-separator") {
      // Options stores the separator as something that is on, while `flag` can only set a value to
      // true, so a local variable takes the answer and is then reversed.
      bool noSeparator = false;
      flag(noSeparator);
      o.separator = !noSeparator;
      a.given |= kSeparator;
    } else if (name == "--print") {
      flag(o.print);
      a.given |= kPrint;
    } else if (name == "--popup") {
      flag(o.popup);
      a.given |= kPopup;
    } else if (name == "--skip-menu") {
      flag(o.skipMenu);
      a.given |= kSkipMenu;
    } else if (name == "--margin") {
      o.margin = static_cast<int>(ParseNumber(name, value(), 0, 99));
      a.given |= kMargin;
    } else if (name == "--mono-attr") {
      o.monoAttr = static_cast<uint16_t>(ParseNumber(name, value(), 0, 255));
      a.given |= kMonoAttr;
    } else if (name == "--colour-attr" || name == "--color-attr") {
      o.colourAttr = static_cast<uint16_t>(ParseNumber(name, value(), 0, 255));
      a.given |= kColourAttr;
    } else if (name == "--backdrop-attr") {
      o.backdropAttr = static_cast<uint16_t>(ParseNumber(name, value(), 0, 255));
      a.given |= kBackdropAttr;
    } else if (name == "-q" || name == "--quiet") {
      flag(a.quiet);
    } else if (name == "--like") {
      a.like = value();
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

// A program file opened for reading a page at a time: the document of a
// file of any size is read in memory bounded by one page.
class DocumentFile {
 public:
  explicit DocumentFile(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) Fail("cannot read the file " + path + ": " + SystemError(errno));
    struct stat st;
    if (::fstat(fd_, &st) != 0) Fail("cannot read the file " + path + ": " + SystemError(errno));
    if (S_ISDIR(st.st_mode)) Fail("cannot read the file " + path + ": " + SystemError(EISDIR));
    size_ = static_cast<uint64_t>(st.st_size);
  }
  ~DocumentFile() { ::close(fd_); }
  DocumentFile(const DocumentFile&) = delete;
  DocumentFile& operator=(const DocumentFile&) = delete;

  uint64_t Size() const { return size_; }
  // The function returned holds a pointer to this object, so it must not be used after the
  // DocumentFile is gone. Copying is forbidden above.
  ReadAt Reader() {
    return [this](uint64_t offset, std::span<uint8_t> into) { return ReadAtOffset(offset, into); };
  }
  // Reads the trailer and the page table; false with `error` when the
  // file holds no document or its index is damaged.
  bool ReadIndex(DocTrailer& trailer, std::vector<PageRecord>& records, std::string& error) {
    const bool ok = ReadDocumentIndex(size_, Reader(), trailer, records, error);
    // ReadPage decodes with this value, so ReadIndex has to be called first.
    linesPerPage_ = trailer.linesPerPage;
    return ok;
  }
  // The lines of page `number` (from 1).
  bool ReadPage(const PageRecord& record, size_t number, Page& page, std::string& error) {
    // The buffer is reused for each page and so grows no further than the largest page needs. The
    // position in a record counts from 1, hence the 1 taken off in the read.
    bytes_.resize(record.storedLength);
    if (!ReadAtOffset(record.position - 1, std::span(bytes_))) {
      error = "page " + std::to_string(number) + " cannot be read";
      return false;
    }
    return DecodePage(std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size()),
                      number, record, linesPerPage_, page, error);
  }
  // Whether the file starts as a program does (ELF or DOS MZ).
  bool LooksLikeProgram() {
    // A file of fewer than four bytes is no program. An empty span is passed for it, so nothing is
    // read past its end.
    std::array<uint8_t, 4> magic{};
    if (!ReadAtOffset(0, std::span(magic).first(size_ < 4 ? 0 : 4)) || size_ < 4) {
      return false;
    }
    return (magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F') ||
           (magic[0] == 'M' && magic[1] == 'Z');
  }

 private:
  bool ReadAtOffset(uint64_t offset, std::span<uint8_t> into) { return ReadFully(fd_, offset, into); }

  std::string path_;
  int fd_ = -1;
  uint64_t size_ = 0;
  int linesPerPage_ = 1;
  std::vector<uint8_t> bytes_;
};

// A document that cannot be read: what is wrong, for a file that is not a
// program at all that it is no document, and for a program without a
// trailer the likely cause.
std::string DocumentError(DocumentFile& file, const std::string& path, const DocTrailer& trailer,
                          const std::string& error) {
  // Called after ReadIndex or ReadPage has failed. A matching magic number means that a trailer
  // was found, so the fault lies in the document; the other answers are for files where none was
  // found.
  if (trailer.magic == tl::kTrailerMagic) return path + ": the document is damaged: " + error;
  if (!file.LooksLikeProgram()) {
    return path + " is not a document: it is not a program file with a document appended ("
           "tomelark-build -o OUT " + path + " makes a document of a text)";
  }
  return path + ": its trailer is missing, so it carries no document (" + error +
         "); strip and executable packers remove the document that a build appends";
}

// A text field of the trailer without the blanks that pad it.
std::string FieldValue(std::span<const uint8_t> field) {
  // Strips the padding as Quoted does, but leaves the text in code page 437, the form in which
  // Options holds it. Code that shows the result converts it with Cp437ToUtf8.
  std::string_view text(reinterpret_cast<const char*>(field.data()), field.size());
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return std::string(text);
}

// `text` quoted for a POSIX shell when it needs it.
std::string ShellQuoted(const std::string& text) {
  // An empty text needs quotes too, or the argument would vanish from the command. The cast keeps
  // bytes above 0x7F from reaching isalnum as negative numbers, which it does not allow.
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_./:,+=@%", c) != nullptr;
  });
  if (plain) return text;
  std::string quoted = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes. The quoted text is closed, an escaped quote is
    // added and a new one is opened: it's becomes 'it'\''s'.
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Converting first makes the cut count characters rather than bytes of UTF-8. With a limit of 12,
// "docs/handbook-2.bin" gives "HANDBOOK-2.B". Only a to z are made capitals.
std::string DefaultFileName(const std::string& output) {
  int unmapped = 0;
  std::string name = Utf8ToCp437(BaseName(output), unmapped);
  if (name.size() > static_cast<size_t>(kFileNameLength)) name.resize(kFileNameLength);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

// The options that give a document of `path` this trailer again.
std::string BuildOptions(const std::string& path, const DocTrailer& t) {
  // Settings are compared with a fresh Options, so only those that differ from the defaults are
  // written out, and a changed default is followed here without an edit.
  const Options defaults;
  std::string text = "--title " + ShellQuoted(Cp437ToUtf8(FieldValue(t.title))) +
                     " --short-title " + ShellQuoted(Cp437ToUtf8(FieldValue(t.shortTitle)));
  const std::string fileName = FieldValue(t.fileName);
  // Left out when a build to this same path would choose the name by itself. Both sides of the
  // comparison are in code page 437.
  if (fileName != DefaultFileName(path)) text += " --file-name " + ShellQuoted(Cp437ToUtf8(fileName));
  if (t.linesPerPage != defaults.linesPerPage) {
    text += " --lines-per-page " + std::to_string(t.linesPerPage);
  }
  if (t.pageSeparator == 0) text += " --no-separator";
  if (t.printEnabled != 0) text += " --print";
  if (t.residentEnabled != 0) text += " --popup";
  if (t.skipMenu != 0) text += " --skip-menu";
  if (t.defaultMargin != defaults.margin) text += " --margin " + std::to_string(t.defaultMargin);
  if (t.monoAttr != defaults.monoAttr) text += " --mono-attr " + Hex(t.monoAttr, 2);
  if (t.colourAttr != defaults.colourAttr) text += " --colour-attr " + Hex(t.colourAttr, 2);
  if (t.backdropAttr != defaults.backdropAttr) text += " --backdrop-attr " + Hex(t.backdropAttr, 2);
  return text;
}

// Reads and decodes each page as well as the index, up to the first that fails, so exit status 0
// means that the whole document can be read. A damaged one still has its trailer shown if that was
// found, but no options to build it again.
int Info(const Arguments& a, std::ostream& out, std::ostream& err) {
  DocumentFile file(*a.info);
  DocTrailer trailer;
  std::vector<PageRecord> records;
  std::string error;
  bool ok = file.ReadIndex(trailer, records, error);
  Page page;
  for (size_t p = 0; ok && p < records.size(); ++p) ok = file.ReadPage(records[p], p + 1, page, error);
  if (trailer.magic == tl::kTrailerMagic) {
    PrintInfo(*a.info, file.Size(), trailer, records, out);
    if (ok) {
      out << "\nBuilt with the options (or build again with --like " << ShellQuoted(*a.info)
          << "):\n  " << BuildOptions(*a.info, trailer) << "\n"
          << "The wrap width is not recorded in a document: give --wrap again if it was not 80.\n";
    }
  }
  if (!ok) {
    // Sends the table out before the error message, so that the two appear in this order when both
    // streams lead to the same place.
    out.flush();
    err << kProgram << ": " << DocumentError(file, *a.info, trailer, error) << "\n";
    return kFileError;
  }
  return 0;
}

// Writes the document page by page: only one page is held at a time.
int Extract(const Arguments& a, std::ostream& out) {
  DocumentFile file(*a.extract);
  DocTrailer trailer;
  std::vector<PageRecord> records;
  std::string error;
  // The index is read before the output is opened, so a file without a document leaves an existing
  // output alone.
  if (!file.ReadIndex(trailer, records, error)) {
    Fail(DocumentError(file, *a.extract, trailer, error));
  }
  const bool toStdout = !a.output || *a.output == "-";
  if (!toStdout && SameFile(*a.output, *a.extract)) {
    Usage("the output " + *a.output + " would replace the program file it is extracted from");
  }
  // Exists only when writing to a file. If a later page cannot be read, the exception destroys it
  // and the old output stays; pages already sent to standard output cannot be taken back.
  std::optional<AtomicFile> target;
  if (!toStdout) target.emplace(*a.output, 0666);
  Page page;
  std::string text;
  for (size_t p = 0; p < records.size(); ++p) {
    if (!file.ReadPage(records[p], p + 1, page, error)) Fail(DocumentError(file, *a.extract, trailer, error));
    text.clear();
    // Written before each page but the first, so the text does not end in a form feed, which would
    // start one more page.
    if (p > 0) text += "\f\n";
    for (const std::string& line : page) {
      text += Cp437ToUtf8(line);
      text += '\n';
    }
    if (target) {
      target->Write(text);
    } else {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      // Tested after each page so that a long document stops soon once the reader has gone. The
      // test after the flush below finds errors in what was still buffered.
      if (!out) Fail("cannot write to standard output");
    }
  }
  if (target) {
    target->Commit();
  } else {
    out.flush();
    if (!out) Fail("cannot write to standard output");
  }
  return 0;
}

// The first `limit` characters of `text`, without blanks at the end.
std::string Cut(const std::string& text, size_t limit) {
  // Blanks are removed after the cut, because the cut itself may leave some at the end: "Report
  // 2027" with a limit of 8 gives "Report". A text shorter than the limit is taken whole.
  std::string_view cut = std::string_view(text).substr(0, limit);
  while (!cut.empty() && cut.back() == ' ') cut.remove_suffix(1);
  return std::string(cut);
}

// Setting bit 0x20 turns A to Z into a to z, so one range covers both. The range 0x80 to 0xA5
// holds the accented letters of code page 437, next to a few signs such as those for currencies.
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

// Reads one input in parts into the paginator, counting the bytes read
// in `bytesRead`. Input that looks like binary data ends the build after a
// few lines, and a NUL byte at once.
void ReadInput(const std::string& path, std::istream& in, TextPaginator& paginator,
               const std::string& inputName, uint64_t& bytesRead) {
  // Run after each block and again after EndInput, so that trouble in the last lines is found as
  // well. The NUL test comes first because it can name the line and suggest the likelier cause.
  auto check = [&] {
    if (const long line = paginator.FirstNulLine(); line > 0) {
      Fail(inputName + " does not look like UTF-8 text: line " + std::to_string(line) +
           " holds a NUL byte, as binary data and UTF-16 without a byte-order mark do; "
           "nothing was written. UTF-16 can be converted first (for example iconv -f "
           "UTF-16LE -t UTF-8)");
    }
    if (paginator.LooksBinary()) {
      Fail(inputName + " does not look like UTF-8 text: too many invalid UTF-8 bytes; "
           "nothing was written. Text in another encoding can be converted first (for "
           "example iconv -f LATIN1 -t UTF-8)");
    }
  };
  std::vector<char> buffer(1 << 16);
  // The text goes to the paginator in small pieces, so that `bytesRead`
  // is close to what it has used when a page comes out.
  auto feed = [&](size_t n) {
    constexpr size_t kPiece = 4096;
    for (size_t at = 0; at < n; at += kPiece) {
      const size_t piece = std::min(kPiece, n - at);
      // Counted before the piece is fed, because pages come out during Feed and the callback in
      // Build divides this count by the total size. A full buffer of 65536 bytes goes in as 16
      // pieces.
      bytesRead += piece;
      paginator.Feed(std::string_view(buffer.data() + at, piece));
    }
    check();
  };
  if (path == "-") {
    // The last read usually falls short and sets the stream's fail state, yet gcount still tells
    // how many bytes came. They are fed before the loop looks at the state again. bad() afterwards
    // tells a real read error from the end of input.
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      const std::streamsize n = in.gcount();
      if (n <= 0) break;
      feed(static_cast<size_t>(n));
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
      // A pipe or terminal may return fewer bytes than asked for, so just a result of 0 counts as
      // the end.
      ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail("cannot read INPUT " + path + ": " + SystemError(errno));
      if (n == 0) break;
      feed(static_cast<size_t>(n));
    }
  }
  // Closes this input, so that the next one starts on a new line. Build calls Finish once, after
  // the last of them.
  paginator.EndInput();
  check();
}

// The size of a regular file, or nothing (a pipe, a terminal, a device).
std::optional<uint64_t> RegularSize(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

// What a text that outgrows the page table needs. `segments` are the line
// counts of its runs of pages between form feeds, read so far; `fraction`
// is the part of the text read, or nothing when its size is unknown.
std::string TooManyPages(const std::string& what, int linesPerPage,
                         const std::vector<uint64_t>& segments, std::optional<double> fraction) {
  std::string message = what + " makes more than " + std::to_string(tl::kMaxPages) +
                        " pages of " + std::to_string(linesPerPage) +
                        (linesPerPage == 1 ? " line" : " lines") +
                        ", the most a document holds; reading stopped at page " +
                        std::to_string(tl::kMaxPages + 1) + "; ";
  // Counts the pages so far at another page length. Each run is rounded up by itself, and a run
  // without lines still takes a page: runs of 100 and 0 lines at 59 per page make 2 + 1 = 3 pages.
  auto pagesWith = [&](uint64_t lines) {
    uint64_t pages = 0;
    for (uint64_t s : segments) pages += std::max<uint64_t>(1, (s + lines - 1) / lines);
    return pages;
  };
  // Looks for the smallest page length that fits. With a known fraction the count is scaled up:
  // 300 pages from half of the text stand for 600. The lower bound of 1e-9 avoids a division by
  // zero.
  for (int lines = linesPerPage + 1; lines <= 255; ++lines) {
    const double pages = static_cast<double>(pagesWith(static_cast<uint64_t>(lines))) /
                         (fraction ? std::max(*fraction, 1e-9) : 1.0);
    if (pages <= tl::kMaxPages) {
      if (fraction) {
        return message + "about " + std::to_string(lines) +
               " lines per page would be needed (--lines-per-page " + std::to_string(lines) + ")";
      }
      // Without a known size only the pages read so far are counted. What is still unread can only
      // add to them, so the number is given as a minimum.
      return message + "at least " + std::to_string(lines) +
             " lines per page would be needed (--lines-per-page " + std::to_string(lines) +
             " or more), or a shorter text";
    }
  }
  return message + "even 255 lines per page are too few: split the text into several documents";
}

// "487 KB", "12.5 MB".
std::string SizeText(uint64_t bytes) {
  // Kilobytes are rounded up, so 1025 bytes show as "2 KB" and a file that is not empty does not
  // show as 0.
  if (bytes < 1024 * 1024) return std::to_string((bytes + 1023) / 1024) + " KB";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return buffer;
}

// Takes the settings not given on the command line from the document `path`.
void TakeSettings(const std::string& path, Arguments& a) {
  // Only the trailer and page table of the document are read, not its pages. A title given on the
  // command line is left to Build, which sets it afterwards.
  DocumentFile file(path);
  DocTrailer t;
  std::vector<PageRecord> records;
  std::string error;
  if (!file.ReadIndex(t, records, error)) Fail("--like " + DocumentError(file, path, t, error));
  Options& o = a.options;
  if (!a.title) o.title = FieldValue(t.title);
  if (!a.shortTitle) o.shortTitle = FieldValue(t.shortTitle);
  if (!(a.given & kLinesPerPage)) {
    // A trailer can hold a larger number than --lines-per-page accepts. It is refused, not
    // lowered, because that would quietly change the pages; the margin, by contrast, is brought
    // into its range and the colours are cut to one byte.
    if (t.linesPerPage > 255) {
      Fail("--like " + path + ": its " + std::to_string(t.linesPerPage) +
           " lines per page are more than 255; give --lines-per-page");
    }
    o.linesPerPage = t.linesPerPage;
  }
  if (!(a.given & kSeparator)) o.separator = t.pageSeparator != 0;
  if (!(a.given & kPrint)) o.print = t.printEnabled != 0;
  if (!(a.given & kPopup)) o.popup = t.residentEnabled != 0;
  if (!(a.given & kSkipMenu)) o.skipMenu = t.skipMenu != 0;
  if (!(a.given & kMargin)) o.margin = std::clamp<int>(t.defaultMargin, 0, 99);
  if (!(a.given & kMonoAttr)) o.monoAttr = t.monoAttr & 0xFF;
  if (!(a.given & kColourAttr)) o.colourAttr = t.colourAttr & 0xFF;
  if (!(a.given & kBackdropAttr)) o.backdropAttr = t.backdropAttr & 0xFF;
}

// Checks the command line, the inputs and the viewer first and creates the temporary file only
// after that. The text then runs through paginator, writer and file a page at a time. OUT itself
// changes at the Commit near the end, so an error at any point before leaves it as it was.
int Build(Arguments& a, std::istream& in, std::ostream& out, std::ostream& err,
          const StandardFiles& files) {
  Options& o = a.options;
  if (a.inputs.empty()) Usage("no INPUT given (try --help)");
  if (!a.output) Usage("no output file given (-o OUT)");
  if (*a.output == "-") Usage("a program file cannot be written to standard output (-o -)");
  // Has to come before the titles below are set, so that those given on the command line replace
  // the ones from the document.
  if (a.like) TakeSettings(*a.like, a);
  if (a.title) o.title = FieldText(*a.title, "the title", kTitleLength, err);
  if (a.shortTitle) {
    o.shortTitle = FieldText(*a.shortTitle, "the short title", kShortTitleLength, err);
  } else if (a.title && !a.like) {
    // A title given alone also supplies the short title. With --like the short title of that
    // document is kept.
    o.shortTitle = Cut(o.title, kShortTitleLength);
  }
  if (a.fileName) {
    o.fileName = FieldText(*a.fileName, "the file name", kFileNameLength, err);
    for (char& c : o.fileName)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  } else {
    o.fileName = DefaultFileName(*a.output);
  }

  const std::string viewerPath = a.viewer ? *a.viewer : DefaultViewer();
  const bool readsStdin = std::find(a.inputs.begin(), a.inputs.end(), "-") != a.inputs.end();
  for (const std::string& input : a.inputs) {
    if (input != "-" && SameFile(*a.output, input)) {
      Usage("the output " + *a.output + " would replace INPUT; choose another output file");
    }
  }
  struct stat stdinStat;
  // Standard input has no path to compare, so its descriptor is used: "build -o x - < x" is caught
  // by device and inode. A negative descriptor means that nothing is known about it.
  const bool stdinKnown = files.inputFd >= 0 && ::fstat(files.inputFd, &stdinStat) == 0;
  if (readsStdin && stdinKnown) {
    struct stat outputStat;
    if (::stat(a.output->c_str(), &outputStat) == 0 && outputStat.st_dev == stdinStat.st_dev &&
        outputStat.st_ino == stdinStat.st_ino) {
      Usage("the output " + *a.output +
            " would replace standard input, the file it reads; choose another output file");
    }
  }
  if (SameFile(*a.output, viewerPath)) {
    Usage("the output " + *a.output + " would replace the viewer; choose another output file");
  }
  // Refuses outputs that are not regular files before any work.
  OutputTarget(*a.output);
  // Every input must be there before the output is touched; the sizes of
  // the inputs tell how much of the text has been read.
  std::optional<uint64_t> totalSize = 0;
  // The total stays known only while each input is a regular file. One pipe or device makes it
  // unknown for good, and messages then give no estimate.
  for (const std::string& input : a.inputs) {
    struct stat st;
    std::optional<uint64_t> size;
    if (input == "-") {
      if (stdinKnown) size = RegularSize(stdinStat);
    } else {
      if (::access(input.c_str(), R_OK) != 0) {
        Fail("cannot read INPUT " + input + ": " + SystemError(errno));
      }
      if (::stat(input.c_str(), &st) == 0) size = RegularSize(st);
    }
    if (totalSize && size) {
      *totalSize += *size;
    } else {
      totalSize.reset();
    }
  }

  bool carriesDocument = false;
  std::vector<uint8_t> viewer = ReadViewer(viewerPath, carriesDocument);
  if (carriesDocument) {
    err << kProgram << ": warning: the viewer " << viewerPath
        << " already carries a document; it is replaced\n";
  }

  // From here on a temporary file exists beside the output, and leaving this function in any way
  // but through Commit removes it.
  AtomicFile file(*a.output, 0755);
  file.Write(viewer);
  viewer = {};

  // Warnings: a few are useful, thousands hide the one that matters.
  constexpr long kWarningsShown = 5;
  long warningCount = 0;
  std::string inputName;
  size_t pageCount = 0;
  // Written() is now the size of the copied executable, the point where the document starts. The
  // writer sends its bytes to `file` through the reference held by the lambda, so `file` has to
  // outlive it.
  DocumentWriter writer(o, file.Written(), [&file](std::string_view bytes) { file.Write(bytes); });
  uint64_t bytesRead = 0;
  // Starts with one empty run, so that back() is valid when the first page arrives.
  std::vector<uint64_t> segments = {0};  // lines of each run of pages between form feeds
  auto what = [&] { return a.inputs.size() == 1 ? inputName : std::string("the inputs"); };
  // Setting the count back to the limit makes a second call print nothing. That is needed because
  // the page callback calls this before it fails, and the handler around the reading loop then
  // calls it again.
  auto showHiddenWarnings = [&] {
    if (warningCount > kWarningsShown) {
      err << kProgram << ": " << (warningCount - kWarningsShown) << " more warnings not shown\n";
      warningCount = kWarningsShown;
    }
  };
  TextPaginator paginator(
      o.linesPerPage,
      [&](const Page& page, const std::vector<std::string>& stored) {
        ++pageCount;
        segments.back() += page.size();
        // A page with fewer lines than the limit was ended by a form feed or by the end of the
        // text, so the lines that follow belong to a new run.
        if (page.size() < static_cast<size_t>(o.linesPerPage)) segments.push_back(0);
        if (pageCount > static_cast<size_t>(tl::kMaxPages)) {
          // Reading on would only count: an endless input would never end.
          std::optional<double> fraction;
          if (totalSize && *totalSize > 0) {
            // Capped at 1 because a file can grow between the size check and the reading.
            fraction = std::min(1.0, static_cast<double>(bytesRead) / static_cast<double>(*totalSize));
          }
          showHiddenWarnings();
          Fail(TooManyPages(what(), o.linesPerPage, segments, fraction));
        }
        // The writer reports a page it cannot take with std::invalid_argument. It is turned into a
        // CliError here, so that the user gets one line and exit code 2.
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
      },
      a.wrap);
  try {
    for (const std::string& input : a.inputs) {
      inputName = input == "-" ? "standard input" : input;
      ReadInput(input, in, paginator, inputName, bytesRead);
    }
    paginator.Finish();
  } catch (const CliError&) {
    // The count of hidden warnings must appear before the error line, which RunBuilder prints
    // after this rethrow.
    showHiddenWarnings();
    throw;
  }
  showHiddenWarnings();

  // Titles not given come from the first line that holds more than blanks.
  const std::optional<std::string>& first = paginator.FirstTextLine();
  // With --like both titles come from that document, even if they are empty there, and are not
  // replaced by the first line of the text.
  const bool titlesGiven = a.title || a.like;
  if (!titlesGiven && first) o.title = Cut(*first, kTitleLength);
  if (!a.shortTitle && !titlesGiven && first) o.shortTitle = Cut(*first, kShortTitleLength);
  if (!first) {
    if ((o.print || o.popup) && !a.title && o.title.empty()) {
      Usage(what() + " holds no text, so the document would have no title; with --print or "
            "--popup give one with --title");
    }
    err << kProgram << ": warning: " << what() << " holds no text, only blanks: the document "
        << "shows " << (pageCount == 1 ? "one empty page" : std::to_string(pageCount) + " empty pages")
        << (o.title.empty() ? " under an empty title (give --title)" : "") << "\n";
  } else if (!titlesGiven && !a.shortTitle && !HasLetterOrDigit(o.shortTitle)) {
    err << kProgram << ": warning: the first line of " << what()
        << " holds no letters or digits, so the titles taken from it show nothing but \""
        << Cp437ToUtf8(o.shortTitle) << "\" (give --title and --short-title)\n";
  } else if (!o.shortTitle.empty() && !HasLetterOrDigit(o.shortTitle)) {
    err << kProgram << ": warning: the short title \"" << Cp437ToUtf8(o.shortTitle)
        << "\" holds no letters or digits: the backdrop behind the main menu shows only "
           "its ornament\n";
  }

  // The lines that a page takes up in the viewer. The default of 59 lines makes 60 with the
  // separator.
  const size_t stride = static_cast<size_t>(o.linesPerPage) + (o.separator ? 1 : 0);
  // Pages of 22 lines without a separator pass the first test, but a single one gives only 22
  // lines in all and is warned about; two give 44 and are not.
  if (stride < 22 || stride * pageCount < 23) {
    err << kProgram << ": warning: the viewer shows 23 lines at a time; with " << stride
        << " lines per page (separator included) and " << pageCount
        << (pageCount == 1 ? " page" : " pages") << " the screen may not fill\n";
  }

  try {
    // The options are handed over again because the titles may have been taken from the text,
    // which had not been read when the writer was made.
    writer.Finish(o);
  } catch (const std::invalid_argument& e) {
    Fail(e.what());
  }
  const uint64_t size = file.Written();
  file.Commit();
  if (files.outputIsTerminal && !a.quiet) {
    out << *a.output << ": " << pageCount << (pageCount == 1 ? " page, " : " pages, ")
        << SizeText(size) << "\n";
  }
  return 0;
}

// "1.8" from the banner "Tomelark Viewer v1.8, ...".
std::string Version() {
  // Searches for a blank followed by a small v, which the capital in "Viewer" does not match, and
  // ends at the next comma. In the example the blank is at 15 and the comma at 20, which leaves 20
  // - 15 - 2 = 3 characters. The banner must hold both marks.
  std::string_view banner = tl::kBanner;
  const size_t v = banner.find(" v");
  const size_t end = banner.find(',', v);
  return std::string(banner.substr(v + 2, end - v - 2));
}

}  // namespace

// Parses everything first, so a bad option is refused even next to --help, then runs one of Info,
// Extract and Build. The streams are passed in and errors come back as a return value, so a caller
// can run it without losing its own process. A CliError thrown anywhere below ends here as one
// line and its exit code.
int RunBuilder(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err,
               StandardFiles files) {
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
    // Combinations that make no sense are refused before any file is opened, so an option that
    // would have no effect on --info or --extract, such as --like, is not silently dropped.
    if (a.info && a.extract) Usage("--info and --extract cannot be used together");
    if ((a.info || a.extract) && !a.inputs.empty()) {
      Usage("--info and --extract take no INPUT (\"" + a.inputs.front() + "\")");
    }
    if (a.like && (a.info || a.extract)) Usage("--like is for a build, not for --info or --extract");
    if (a.info) return Info(a, out, err);
    if (a.extract) return Extract(a, out);
    return Build(a, in, out, err, files);
  } catch (const CliError& e) {
    err << kProgram << ": " << e.message << "\n";
    return e.code;
  } catch (const std::bad_alloc&) {
    err << kProgram << ": out of memory\n";
    return kFileError;
  }
}

}  // namespace tlb

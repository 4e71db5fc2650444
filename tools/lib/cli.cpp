// The command line of tomelark-build: options, reading and writing files,
// --info and --extract.
#include "cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "builder.h"

namespace tlb {
namespace {

constexpr const char* kProgram = "tomelark-build";

constexpr const char* kHelp =
    "Usage: tomelark-build [options] -o OUT INPUT\n"
    "       tomelark-build --info FILE\n"
    "       tomelark-build --extract FILE [-o OUT]\n"
    "\n"
    "Builds a program file that shows the document INPUT: a copy of the\n"
    "Tomelark Viewer with the text appended to it. INPUT is UTF-8 text; \"-\"\n"
    "reads standard input. A form feed starts a new page, and so does every\n"
    "--lines-per-page lines. Tabs expand to 8 columns, lines longer than 135\n"
    "characters are wrapped, and characters outside code page 437 are\n"
    "transliterated or replaced by '?' (with a warning naming the line).\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT       the program file to write (made executable);\n"
    "                         with --extract, the text file to write\n"
    "  --viewer PATH          the viewer program to copy (default: tomelark in\n"
    "                         the directory of tomelark-build)\n"
    "  --title TEXT           the document title: heading of the main menu and\n"
    "                         top line of the viewer, at most 39 characters\n"
    "  --short-title TEXT     repeated in the backdrop behind the main menu, at\n"
    "                         most 35 characters (default: the title, when it\n"
    "                         fits)\n"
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
    "                         text, with form feeds between pages, to standard\n"
    "                         output or to -o OUT\n"
    "  -h, --help             show this help\n"
    "\n"
    "Numbers are decimal or hexadecimal with 0x. On an error tomelark-build\n"
    "prints one line and exits with status 1, leaving no output behind.\n";

struct CliError {
  std::string message;
};

[[noreturn]] void Fail(const std::string& message) { throw CliError{message}; }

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

// Writes `data` to a new file next to `path` and renames it over `path`,
// so that `path` is either untouched or complete.
void WriteFileAtomically(const std::string& path, std::span<const uint8_t> data, mode_t mode) {
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string base = BaseName(path);
  if (base.empty()) Fail("cannot write " + path + ": " + SystemError(EISDIR));
  std::string temp = (dir == "/" ? "" : dir) + "/." + base + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) Fail("cannot write " + path + ": " + SystemError(errno));
  std::string tempPath(name.data());
  auto failWith = [&](int code) {
    ::close(fd);
    ::unlink(tempPath.c_str());
    Fail("cannot write " + path + ": " + SystemError(code));
  };
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failWith(errno);
    done += static_cast<size_t>(n);
  }
  if (::fchmod(fd, mode & ~CurrentUmask()) != 0) failWith(errno);
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tempPath.c_str());
    Fail("cannot write " + path + ": " + SystemError(e));
  }
  if (::rename(tempPath.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tempPath.c_str());
    Fail("cannot write " + path + ": " + SystemError(e));
  }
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
    Fail(option + " needs a number, not \"" + text + "\"");
  }
  if (ec == std::errc::result_out_of_range || value < min || value > max) {
    Fail(option + " must be " + std::to_string(min) + " to " + std::to_string(max) + ", not " +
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
    Fail(std::string(what) + " is " + std::to_string(text.size()) + " characters long; at most " +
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
  std::optional<std::string> output, viewer, title, shortTitle, fileName, info, extract, input;
};

Arguments Parse(int argc, char** argv, bool& help) {
  Arguments a;
  help = false;
  bool positionalOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (positionalOnly || arg == "-" || arg.empty() || arg[0] != '-') {
      if (a.input) Fail("only one INPUT may be given (\"" + *a.input + "\" and \"" + arg + "\")");
      a.input = arg;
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
      if (i + 1 >= argc) Fail("option " + name + " needs a value");
      return argv[++i];
    };
    auto flag = [&](bool& target) {
      if (inlineValue) Fail("option " + name + " takes no value");
      target = true;
    };
    Options& o = a.options;
    if (name == "-h" || name == "--help") {
      help = true;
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
      Fail("unknown option " + name + " (try --help)");
    }
  }
  return a;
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
    err << kProgram << ": " << *a.info << ": " << error << "\n";
    return 1;
  }
  return 0;
}

int Extract(const Arguments& a, std::ostream& out) {
  std::vector<uint8_t> file = ReadWholeFile(*a.extract, "the file");
  DocTrailer trailer;
  std::vector<PageRecord> records;
  std::vector<Page> pages;
  std::string error;
  if (!ReadDocument(file, trailer, records, pages, error)) Fail(*a.extract + ": " + error);
  std::string text = ExtractText(pages);
  if (a.output && SameFile(*a.output, *a.extract)) {
    Fail("the output " + *a.output + " would replace the program file it is extracted from");
  }
  if (a.output) {
    WriteFileAtomically(*a.output,
                        std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                        0666);
  } else {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) Fail("cannot write to standard output");
  }
  return 0;
}

int Build(Arguments& a, std::istream& in, std::ostream& err) {
  Options& o = a.options;
  if (!a.input) Fail("no INPUT given (try --help)");
  if (!a.output) Fail("no output file given (-o OUT)");
  if (a.title) o.title = FieldText(*a.title, "the title", kTitleLength, err);
  if (a.shortTitle) {
    o.shortTitle = FieldText(*a.shortTitle, "the short title", kShortTitleLength, err);
  } else if (o.title.size() <= static_cast<size_t>(kShortTitleLength)) {
    o.shortTitle = o.title;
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
  if (*a.input != "-" && SameFile(*a.output, *a.input)) {
    Fail("the output " + *a.output + " would replace INPUT; choose another output file");
  }
  if (SameFile(*a.output, viewerPath)) {
    Fail("the output " + *a.output + " would replace the viewer; choose another output file");
  }

  std::string text;
  std::string inputName = *a.input;
  if (*a.input == "-") {
    inputName = "standard input";
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) Fail("cannot read standard input");
  } else {
    std::vector<uint8_t> bytes = ReadWholeFile(*a.input, "INPUT");
    text.assign(bytes.begin(), bytes.end());
  }
  std::vector<uint8_t> viewer = ReadWholeFile(viewerPath, "the viewer");
  size_t executable = ExecutableSize(viewer);
  if (executable != viewer.size()) {
    err << kProgram << ": warning: the viewer " << viewerPath
        << " already carries a document; it is replaced\n";
  }

  std::vector<std::string> warnings;
  std::vector<Page> pages = PaginateText(text, o.linesPerPage, warnings);
  for (const std::string& w : warnings) err << kProgram << ": warning: " << inputName << ": " << w << "\n";
  if (pages.size() > static_cast<size_t>(tl::kMaxPages)) {
    Fail(inputName + " makes " + std::to_string(pages.size()) + " pages; at most " +
         std::to_string(tl::kMaxPages) + " fit (try a larger --lines-per-page)");
  }
  const size_t stride = static_cast<size_t>(o.linesPerPage) + (o.separator ? 1 : 0);
  if (stride < 22 || stride * pages.size() < 23) {
    err << kProgram << ": warning: the viewer shows 23 lines at a time; with " << stride
        << " lines per page (separator included) and " << pages.size()
        << (pages.size() == 1 ? " page" : " pages") << " the screen may not fill\n";
  }

  std::vector<uint8_t> file;
  try {
    file = AttachDocument(std::span(viewer).first(executable), pages, o);
  } catch (const std::invalid_argument& e) {
    Fail(e.what());
  }
  WriteFileAtomically(*a.output, file, 0755);
  return 0;
}

}  // namespace

int RunBuilder(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
  try {
    bool help = false;
    Arguments a = Parse(argc, argv, help);
    if (help) {
      out << kHelp;
      return 0;
    }
    if (a.info && a.extract) Fail("--info and --extract cannot be used together");
    if ((a.info || a.extract) && a.input) {
      Fail("--info and --extract take no INPUT (\"" + *a.input + "\")");
    }
    if (a.info) return Info(a, out, err);
    if (a.extract) return Extract(a, out);
    return Build(a, in, err);
  } catch (const CliError& e) {
    err << kProgram << ": " << e.message << "\n";
    return 1;
  } catch (const std::bad_alloc&) {
    err << kProgram << ": out of memory\n";
    return 1;
  }
}

}  // namespace tlb

// The builder as authors use it: encodings, empty and endless input, the
// page limit, wrapping, the summary line, --info and --like, and the
// outputs it must not write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <streambuf>

#include "builder.h"
#include "cli.h"
#include "utf16.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class BuilderUse : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tomelark-author-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    viewer_ = dir_ / "viewer";
    // The literal is in two parts because E is a hexadecimal digit and would otherwise be read as
    // part of the \x7F escape.
    Write(viewer_, "\x7F" "ELF pretend viewer");
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void Write(const fs::path& path, const std::string& text) {
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the builder is run.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Calls the builder as main would, with a program name first and a null pointer after the last
  // argument. The pointers in argv lead into args, so args must not change once they are taken.
  // Each call replaces out_ and err_.
  int Run(std::vector<std::string> args, std::istream& in, tlb::StandardFiles files = {}) {
    args.insert(args.begin(), "tomelark-build");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::ostringstream out, err;
    int rc = tlb::RunBuilder(static_cast<int>(args.size()), argv.data(), in, out, err, files);
    out_ = out.str();
    err_ = err.str();
    return rc;
  }
  int Run(std::vector<std::string> args, const std::string& stdinText = "",
          tlb::StandardFiles files = {}) {
    std::istringstream in(stdinText);
    return Run(std::move(args), in, files);
  }
  // Builds `text` with `options` and gives the text the document holds.
  std::string RoundTrip(const std::string& text, std::vector<std::string> options = {}) {
    Write(dir_ / "in.txt", text);
    options.insert(options.end(), {"--viewer", viewer_, "-o", dir_ / "doc", dir_ / "in.txt"});
    if (Run(options) != 0) return "build failed: " + err_;
    // The extract run below replaces err_, so the build's warnings are kept here and put back for
    // the caller to check. A failed step is returned as text, which then shows up in the caller's
    // comparison.
    const std::string warnings = err_;
    if (Run({"--extract", dir_ / "doc"}) != 0) return "extract failed: " + err_;
    err_ = warnings;
    return out_;
  }

  fs::path dir_, viewer_;
  // What the last Run wrote to each stream; after a RoundTrip that worked, err_ is the build's and
  // not the extraction's.
  std::string out_, err_;
};

// Gives the byte-order mark and then each unit in the order asked for: 'T', 0x0054, becomes 00 54
// in big-endian and 54 00 in little-endian.
std::string Utf16(std::u16string_view text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : text) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return bytes;
}

TEST_F(BuilderUse, Utf16WithAByteOrderMarkIsReadAndWithoutOneRefused) {
  for (bool bigEndian : {false, true}) {
    const std::string text = Utf16(u"Título ☺\r\nline \U0001F600 two\n", bigEndian);
    EXPECT_EQ(RoundTrip(text), "Título ☺\nline ? two\n") << bigEndian;
    // U+1F600 takes two UTF-16 units but must count as one character and give one '?', so the pair
    // has to be joined before the text is turned into code page 437.
    EXPECT_NE(err_.find("line 2: 1 character not in code page 437 replaced by '?' (U+1F600)"),
              std::string::npos) << err_;
    // No title was given to the build, so the one shown here comes from the text's first line,
    // with its accents intact.
    ASSERT_EQ(Run({"--info", dir_ / "doc"}), 0);
    EXPECT_NE(out_.find("Title:               \"Título ☺\""), std::string::npos) << out_;
  }
  // The same text without its mark holds NUL bytes: not text.
  Write(dir_ / "in.txt", Utf16(u"Title\nmore\n", false).substr(2));
  // The output has a new name because doc is left over from the builds above, and the check that
  // nothing was written would fail on it.
  EXPECT_EQ(Run({"--viewer", viewer_, "-o", dir_ / "doc2", dir_ / "in.txt"}), 2);
  EXPECT_NE(err_.find("line 1 holds a NUL byte"), std::string::npos) << err_;
  EXPECT_NE(err_.find("UTF-16 without a byte-order mark"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(dir_ / "doc2"));
  // One NUL in UTF-8 text is enough, on whatever line it stands.
  Write(dir_ / "in.txt", "one\ntwo\nth\0ree\n"s);
  EXPECT_EQ(Run({"--viewer", viewer_, "-o", dir_ / "doc2", dir_ / "in.txt"}), 2);
  // The s suffix on the text above keeps what follows its NUL; a plain literal would end there and
  // the builder would never see the byte.
  EXPECT_NE(err_.find("line 3 holds a NUL byte"), std::string::npos) << err_;
}

// The decoder must carry half a unit, or the first half of a surrogate pair, from one call to the
// next. Random cuts are compared with a single call over the same bytes; the fixed seed makes a
// failing round repeatable.
TEST(BuilderUtf16, PartsCutAnywhereDecodeAsTheWhole) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const int n = static_cast<int>(rng() % 40);
    for (int k = 0; k < n; ++k) {
      // Mostly plain units, some surrogates of either half, an odd end.
      const uint16_t pick[] = {0x0041, 0x00E9, 0x263A, 0xD83D, 0xDE00, 0xDBFF, 0xDC00, 0x000A};
      const uint16_t u = pick[rng() % 8];
      // Low byte first, to match decoders constructed with false for big-endian.
      bytes += static_cast<char>(u & 0xFF);
      bytes += static_cast<char>(u >> 8);
    }
    if (rng() % 3 == 0) bytes += 'x';
    std::string whole;
    tlb::Utf16Decoder all(false);
    all.Decode(bytes, whole);
    all.Finish(whole);
    std::string parts;
    tlb::Utf16Decoder cut(false);
    for (size_t i = 0; i < bytes.size();) {
      // Parts are 0 to 3 bytes long, so empty calls occur too, and odd lengths cut units in half.
      const size_t k = std::min(bytes.size() - i, static_cast<size_t>(rng() % 4));
      cut.Decode(std::string_view(bytes).substr(i, k), parts);
      i += k;
    }
    // Only Finish can tell that a held byte or high half has no more to come, so without it the
    // two results could agree and still lack their ends.
    cut.Finish(parts);
    ASSERT_EQ(parts, whole) << "round " << round;
  }
  struct Case {
    std::string bytes;
    std::string utf8;
  };
  // The pair is D83D DE00: 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600. Each lone half or odd byte
  // gives one U+FFFD, and a good unit after a lone half is still decoded.
  const Case cases[] = {
      {"A\0"s, "A"},
      {"\x3D\xD8\x00\xDE"s, "\U0001F600"},       // a pair
      {"\x3D\xD8" "A\0"s, "\uFFFD" "A"},        // a high half alone
      {"\x00\xDE"s, "\uFFFD"},                  // a low half alone
      {"A\0B"s, "A\uFFFD"},                     // an odd byte at the end
      {"\x3D\xD8"s, "\uFFFD"},                  // a high half at the end
  };
  for (const Case& c : cases) {
    std::string out;
    tlb::Utf16Decoder d(false);
    d.Decode(c.bytes, out);
    d.Finish(out);
    EXPECT_EQ(out, c.utf8);
  }
}

TEST_F(BuilderUse, EmptyInputWarnsAndAnEmptyTitleIsRefusedWhereItShows) {
  struct Case {
    std::string text;
    std::vector<std::string> options;
    int code;
    const char* message;
  };
  // The last message ends in a line break right after "one empty page", so it matches only when
  // nothing is said of an empty title. The first case expects that addition.
  const Case cases[] = {
      {"", {}, 0, "holds no text, only blanks: the document shows one empty page under an empty title"},
      {"  \n\t\n", {}, 0, "holds no text"},
      {"", {"--print"}, 1, "with --print or --popup give one with --title"},
      {" \n", {"--popup"}, 1, "with --print or --popup give one with --title"},
      {"", {"--print", "--title", "Blank"}, 0, "holds no text, only blanks: the document shows one empty page\n"},
  };
  for (const Case& c : cases) {
    // A document left by an earlier case would hide a build that wrote nothing, or look like
    // output from one that was refused.
    fs::remove(dir_ / "doc");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--viewer", viewer_, "-o", dir_ / "doc", "-"});
    EXPECT_EQ(Run(args, c.text), c.code) << c.message;
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    EXPECT_EQ(fs::exists(dir_ / "doc"), c.code == 0) << c.message;
  }
}

// A standard input that never ends, counting what it hands out.
class EndlessText : public std::streambuf {
 public:
  // The limit only makes the test end if the builder fails to stop by itself. It is checked before
  // each refill, so served can pass it by less than one buffer.
  explicit EndlessText(size_t limit) : limit_(limit) {}
  size_t served = 0;

 protected:
  // The stream calls this when its buffer is used up. Each refill is 4000 bytes, 800 whole lines
  // of "text", so lines run on evenly from one buffer to the next.
  int_type underflow() override {
    if (served >= limit_) return traits_type::eof();
    for (size_t k = 0; k < sizeof buffer_; ++k) buffer_[k] = k % 5 == 4 ? '\n' : "text"[k % 5];
    setg(buffer_, buffer_, buffer_ + sizeof buffer_);
    served += sizeof buffer_;
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  size_t limit_;
  char buffer_[4000];
};

TEST_F(BuilderUse, ReadingStopsAtTheFirstPagePastTheLimit) {
  // 8190 pages of 59 lines of "text" are 2.4 MB: reading must stop there,
  // long before this input gives up.
  EndlessText endless(200u << 20);
  std::istream in(&endless);
  EXPECT_EQ(Run({"--viewer", viewer_, "-o", dir_ / "doc", "-"}, in), 2);
  // The limit's 8190 * 59 lines of 5 bytes come to 2,416,050 bytes; 3 MB leaves some room for
  // reading ahead in blocks.
  EXPECT_LT(endless.served, 3u << 20);
  // From a stream of unknown length the builder can only say that more than the 59 lines in use
  // are needed, hence "at least 60".
  EXPECT_NE(err_.find("reading stopped at page 8191; at least 60 lines per page"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(dir_ / "doc"));

  // A file of known size gets an estimate of the lines per page it needs;
  // at 255 lines per page none is suggested.
  struct Case {
    std::string text;
    std::vector<std::string> options;
    const char* message;
  };
  std::string lines;
  // 819,000 lines over 8190 pages make exactly 100 a page. The second case below has a form feed
  // for each page, so more lines per page could not help it.
  for (int k = 0; k < 8190 * 100; ++k) lines += "w\n";
  const Case cases[] = {
      {lines, {}, "about 100 lines per page would be needed (--lines-per-page 100)"},
      {std::string(8191, '\f'), {"--lines-per-page", "255"},
       "even 255 lines per page are too few: split the text into several documents"},
  };
  for (const Case& c : cases) {
    Write(dir_ / "in.txt", c.text);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--viewer", viewer_, "-o", dir_ / "doc", dir_ / "in.txt"});
    EXPECT_EQ(Run(args), 2);
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    EXPECT_EQ(err_.find("try a larger"), std::string::npos) << err_;
    EXPECT_FALSE(fs::exists(dir_ / "doc"));
  }
  Write(dir_ / "in.txt", lines);
  // Follows the advice given above: at 100 lines per page the same text fills exactly the 8190
  // pages allowed and must build.
  EXPECT_EQ(Run({"--viewer", viewer_, "--lines-per-page", "100", "-o", dir_ / "doc", dir_ / "in.txt"}), 0)
      << err_;
}

TEST_F(BuilderUse, AtMostFiveWarningsThenTheirCount) {
  std::string text;
  for (int k = 0; k < 12; ++k) text += std::string(140, 'x') + "\n";
  RoundTrip(text);
  // Twelve lines are too long: five warnings and one line with the count of the other seven make
  // six lines.
  EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 6) << err_;
  EXPECT_NE(err_.find("line 5: longer than 135"), std::string::npos) << err_;
  EXPECT_EQ(err_.find("line 6:"), std::string::npos) << err_;
  EXPECT_NE(err_.find("tomelark-build: 7 more warnings not shown\n"), std::string::npos) << err_;
}

TEST_F(BuilderUse, LongLinesWrapAtABlankWithinTheWrapColumn) {
  std::string paragraph;
  // Ten words of 6 characters and thirty of 7, blanks included, make 270; "end" brings the
  // paragraph to 273.
  for (int k = 0; k < 40; ++k) paragraph += "word" + std::to_string(k) + " ";
  paragraph += "end";  // 273 characters
  const std::string url = "http://" + std::string(100, 'u');
  struct Case {
    std::vector<std::string> options;
    size_t widest;
    bool warned;
  };
  const Case cases[] = {
      {{}, 80, false},
      {{"--wrap", "40"}, 40, false},
      {{"--wrap", "135"}, 135, true},
  };
  for (const Case& c : cases) {
    const std::string text = RoundTrip(paragraph + "\n", c.options);
    std::istringstream lines(text);
    std::string words, line;
    size_t widest = 0, count = 0;
    while (std::getline(lines, line)) {
      widest = std::max(widest, line.size());
      // Joins the wrapped lines with one blank each, so the result equals the paragraph only if
      // each break replaced exactly one blank and no word was split or lost.
      words += (count++ ? " " : "") + line;
      EXPECT_NE(line.back(), ' ');
    }
    EXPECT_EQ(words, paragraph) << "only blanks are cut";
    EXPECT_LE(widest, c.widest);
    // Lines must also be well filled. A word and its blank take at most 7 characters, so a line
    // that breaks only when the next word does not fit ends within 7 of the wrap column.
    EXPECT_GT(widest, c.widest - 10);
    EXPECT_EQ(err_.find("longer than 135") != std::string::npos, c.warned) << err_;
  }
  // A line without a blank to wrap at stays whole, for the viewer to pan.
  EXPECT_EQ(RoundTrip("see " + url + " here\n"), "see " + url + " here\n");
  // The whole line is 4 + 107 + 5 = 116 characters, past the wrap column of 80 but under 135, so
  // it must bring no warning.
  EXPECT_EQ(err_, "");
  // The nearest values outside the range on either side.
  for (const char* bad : {"19", "136"}) {
    EXPECT_EQ(Run({"--viewer", viewer_, "--wrap", bad, "-o", dir_ / "doc", "-"}, "x\n"), 1);
    EXPECT_NE(err_.find("--wrap must be 20 to 135"), std::string::npos) << err_;
  }
}

TEST_F(BuilderUse, ASummaryLineOnATerminalOnly) {
  struct Case {
    bool terminal;
    std::vector<std::string> options;
    std::string summary;
  };
  const Case cases[] = {
      {true, {}, (dir_ / "doc").string() + ": 2 pages, 1 KB\n"},
      {true, {"--quiet"}, ""},
      {true, {"-q"}, ""},
      {false, {}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--viewer", viewer_, "-o", dir_ / "doc", "-"});
    // The pair after the text gives no descriptor for standard input (-1) and says whether output
    // goes to a terminal. The first page has only 31 lines, so it is the form feed that makes the
    // second.
    ASSERT_EQ(Run(args, std::string(30, '\n') + "text\f\nmore\n", {-1, c.terminal}), 0) << err_;
    EXPECT_EQ(out_, c.summary);
  }
}

TEST_F(BuilderUse, InfoGivesTheOptionsAndLikeTakesThem) {
  Write(dir_ / "in.txt", "Some text\nmore text\n");
  // Both outputs are called doc, in two folders, so that their names give no reason for the files
  // to differ when they are compared byte for byte.
  fs::create_directory(dir_ / "a");
  fs::create_directory(dir_ / "b");
  ASSERT_EQ(Run({"--viewer", viewer_, "--title", "Bob's ☺ \"Guide\"", "--short-title", "Bob",
                 "--lines-per-page", "40", "--no-separator", "--print", "--popup", "--skip-menu",
                 "--margin", "7", "--colour-attr", "0x2E", "-o", dir_ / "a" / "doc", dir_ / "in.txt"}),
            0) << err_;
  ASSERT_EQ(Run({"--info", dir_ / "a" / "doc"}), 0) << err_;
  // The shell has no escape inside single quotes, so the apostrophe in the title is written by
  // closing the quotes, adding \' and opening them again.
  const std::string options =
      "--title 'Bob'\\''s ☺ \"Guide\"' --short-title Bob --lines-per-page 40 --no-separator "
      "--print --popup --skip-menu --margin 7 --colour-attr 0x2E";
  EXPECT_NE(out_.find("\n  " + options + "\n"), std::string::npos) << out_;

  // The options as the shell reads them, and --like, give the same file.
  const std::string again = "\"" TOMELARK_BUILD_BINARY "\" --viewer " + viewer_.string() + " " +
                            options + " -o " + (dir_ / "b" / "doc").string() + " " +
                            (dir_ / "in.txt").string();
  // Runs the built program through the shell, since Run hands over its arguments directly and
  // would not test the quoting that --info prints.
  ASSERT_EQ(std::system(again.c_str()), 0) << again;
  EXPECT_EQ(Read(dir_ / "b" / "doc"), Read(dir_ / "a" / "doc"));
  // Removes the first copy, so that the next comparison cannot pass on a file the --like build
  // never wrote.
  fs::remove(dir_ / "b" / "doc");
  ASSERT_EQ(Run({"--viewer", viewer_, "--like", dir_ / "a" / "doc", "-o", dir_ / "b" / "doc", dir_ / "in.txt"}), 0)
      << err_;
  EXPECT_EQ(Read(dir_ / "b" / "doc"), Read(dir_ / "a" / "doc"));

  // Options given win over the document's; the document may be the output.
  ASSERT_EQ(Run({"--viewer", viewer_, "--like", dir_ / "a" / "doc", "--lines-per-page", "30", "--title", "New",
                 "-o", dir_ / "a" / "doc", dir_ / "in.txt"}),
            0) << err_;
  ASSERT_EQ(Run({"--info", dir_ / "a" / "doc"}), 0) << err_;
  // Title and lines per page are the new ones, while the short title and the switches still come
  // from the old document, which this build has just replaced.
  EXPECT_NE(out_.find("\n  --title New --short-title Bob --lines-per-page 30 --no-separator --print"),
            std::string::npos) << out_;

  EXPECT_EQ(Run({"--viewer", viewer_, "--like", dir_ / "in.txt", "-o", dir_ / "c", dir_ / "in.txt"}), 2);
  EXPECT_NE(err_.find("--like " + (dir_ / "in.txt").string() + " is not a document"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(dir_ / "c"));
  // A --like file that is no document ends with code 2 above; options that do not go together end
  // with 1.
  EXPECT_EQ(Run({"--like", dir_ / "a" / "doc", "--info", dir_ / "a" / "doc"}), 1);
  EXPECT_NE(err_.find("--like is for a build"), std::string::npos) << err_;
}

// One text is long enough for the builder to read a trailer's worth of bytes from its end, the
// other is only six bytes. Both must end in the same plain message and put nothing on standard
// output.
TEST_F(BuilderUse, InfoOnPlainTextSaysItIsNoDocument) {
  for (const std::string& text : {std::string("A plain text file, long enough to hold a trailer. ") +
                                      std::string(200, 'x') + "\n",
                                  std::string("short\n")}) {
    Write(dir_ / "notes.txt", text);
    for (const char* command : {"--info", "--extract"}) {
      EXPECT_EQ(Run({command, dir_ / "notes.txt"}), 2);
      EXPECT_NE(err_.find((dir_ / "notes.txt").string() + " is not a document"), std::string::npos) << err_;
      EXPECT_EQ(err_.find("strip"), std::string::npos) << err_;
      EXPECT_EQ(out_, "");
    }
  }
}

TEST_F(BuilderUse, StandardInputThatIsTheOutputIsRefused) {
  Write(dir_ / "doc", "the author's text\n");
  // The builder is given this descriptor as its standard input, so it can find out which file the
  // text comes from; the string passed to Run carries only the text.
  const int fd = ::open((dir_ / "doc").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  fs::create_symlink(dir_ / "doc", dir_ / "link");
  // The link has another path but leads to the same file, so comparing names would not be enough.
  // The text must be intact after either attempt.
  for (const fs::path& output : {dir_ / "doc", dir_ / "link"}) {
    EXPECT_EQ(Run({"--viewer", viewer_, "-o", output, "-"}, "the author's text\n", {fd, false}), 1);
    EXPECT_NE(err_.find("would replace standard input"), std::string::npos) << err_;
    EXPECT_EQ(Read(dir_ / "doc"), "the author's text\n");
  }
  ::close(fd);
}

TEST_F(BuilderUse, ALinkOfAnotherUserInASharedStickyFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
  const fs::path shared = dir_ / "shared", victim = dir_ / "victim";
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  Write(dir_ / "in.txt", "text\n");
  struct Case {
    mode_t folderMode;
    uid_t linkOwner;
    bool followed;
  };
  // The link is refused only when the folder is both sticky and writable by anyone and the link's
  // owner is not the caller. Each later case changes one of these, and the link is then followed.
  const Case cases[] = {
      {01777, 65534, false},  // another user's link in /tmp's kind of folder
      {01777, 0, true},       // the caller's own link
      {0777, 65534, true},    // not sticky
      {01775, 65534, true},   // not writable by anyone
  };
  for (const Case& c : cases) {
    // A followed link has the document written over the victim, so text, mode and link are set up
    // anew for each case. The remove takes away the link and not what it points to.
    Write(victim, "precious\n");
    fs::remove(shared / "doc");
    ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
    fs::create_symlink(victim, shared / "doc");
    // Changes the owner of the link itself; chown would follow it and change the victim's.
    ASSERT_EQ(::lchown((shared / "doc").c_str(), c.linkOwner, c.linkOwner), 0);
    const int rc = Run({"--viewer", viewer_, "-o", shared / "doc", dir_ / "in.txt"});
    EXPECT_EQ(rc, c.followed ? 0 : 1) << c.folderMode << " " << c.linkOwner << ": " << err_;
    EXPECT_EQ(Read(victim) == "precious\n", !c.followed);
    // Whether followed or refused, the link stays a link: the builder writes through it and does
    // not put a file in its place.
    EXPECT_TRUE(fs::is_symlink(shared / "doc"));
    if (!c.followed) {
      EXPECT_NE(err_.find("symbolic link of another user"), std::string::npos) << err_;
    }
  }
}

TEST_F(BuilderUse, HelpEntriesDoNotRunIntoEachOther) {
  ASSERT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out_.find("to standard output.\n  --viewer PATH"), std::string::npos) << out_;
  EXPECT_NE(out_.find("--wrap COLUMNS"), std::string::npos);
  EXPECT_NE(out_.find("(default 80, the width of the screen"), std::string::npos);
  std::istringstream lines(out_);
  // Each line of the help must fit a terminal 80 columns wide; the size is counted in bytes.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace

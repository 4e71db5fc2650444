// The viewer program on its own: the extent of its ELF image, and what it
// answers without a document or when asked for its usage and version.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/posix/files/elf_image.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, fs::perms::owner_all);
}

std::optional<uint64_t> ImageEnd(const std::string& file) {
  return tl::ElfImageEnd(file.size(), [&](uint64_t offset, std::span<uint8_t> out) {
    // The offset is compared first so that the subtraction cannot wrap, and no sum of offset and
    // length is formed, which could overflow for the huge positions in the damaged headers below.
    if (offset > file.size() || out.size() > file.size() - offset) return false;
    std::memcpy(out.data(), file.data() + offset, out.size());
    return true;
  });
}

// The image's own headers decide the end: 300 bytes after it change nothing, while one byte less
// leaves the image incomplete and gives no value.
TEST(ElfImage, EndsWhereTheViewerEndsAndNotWhereItsDocumentDoes) {
  const std::string viewer = ReadAll(TOMELARK_BINARY);
  ASSERT_GT(viewer.size(), 4096u);
  std::string badPhoff = viewer;
  // Offset 0x20 of a 64-bit ELF header holds the 8-byte program header position, lowest byte
  // first, so byte 7 is the highest one.
  badPhoff[0x20 + 7] = '\x7F';  // program headers far past the end
  std::string badSection = viewer;
  const uint64_t shoff = *reinterpret_cast<const uint64_t*>(viewer.data() + 0x28);
  // Section headers are 64 bytes each and entry 0 is the empty one, so entry 1 starts at shoff +
  // 64. Its size field lies at 0x20 in the entry, and 40 in the top byte makes that size at least
  // 2^62.
  badSection[shoff + 64 + 0x20 + 7] = '\x40';  // section 1 runs past the end
  struct Case {
    const char* name;
    std::string file;
    std::optional<uint64_t> end;
  };
  const std::vector<Case> cases = {
      {"the viewer as built", viewer, viewer.size()},
      {"a document after it", viewer + std::string(300, 'x'), viewer.size()},
      {"cut short", viewer.substr(0, viewer.size() - 1), std::nullopt},
      {"program headers outside", badPhoff, std::nullopt},
      {"a section outside", badSection, std::nullopt},
      {"only the header", viewer.substr(0, 64), std::nullopt},
      {"text", std::string("#!/bin/sh\necho not a program\n"), std::nullopt},
      {"empty", std::string(), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ImageEnd(c.file), c.end) << c.name;
  }
}

struct Outcome {
  // Exit code, or -1 when popen fails or the command does not exit normally.
  int code;
  std::string out;
  std::string err;
};

// Runs `program` with `args`, without a terminal on its standard streams.
Outcome RunProgram(const fs::path& program, const std::string& args) {
  const fs::path errFile = fs::temp_directory_path() / ("tomelark-program-err-" + std::to_string(getpid()));
  // The pipe carries standard output alone, so standard error goes to a file. The arguments stay
  // outside the quotes for the shell to split: /NOMENU TSR:1 arrives as two.
  const std::string command = "'" + program.string() + "' " + args + " </dev/null 2>'" + errFile.string() + "'";
  FILE* p = popen(command.c_str(), "r");
  Outcome run{-1, {}, {}};
  if (p == nullptr) return run;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) run.out.append(buffer, n);
  // pclose waits for the command to end, so the error file is complete when it is read.
  const int status = pclose(p);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadAll(errFile);
  fs::remove(errFile);
  return run;
}

TEST(ViewerProgram, WithoutADocumentItSaysWhatItIsAndHowToMakeOne) {
  const fs::path dir = fs::temp_directory_path() / ("tomelark-program-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path bare = dir / "tomelark";
  fs::copy_file(TOMELARK_BINARY, bare);
  WriteAll(dir / "text.txt", "A line of text\n");
  const fs::path doc = dir / "doc";
  // The document is built on the bare copy itself, so the cases compare the same viewer with and
  // without pages behind it.
  const std::string build = std::string(TOMELARK_BUILD_BINARY) + " --viewer '" + bare.string() + "' -o '" +
                            doc.string() + "' '" + (dir / "text.txt").string() + "' 2>&1";
  ASSERT_EQ(std::system(build.c_str()), 0);

  const std::string noDocument = "no document is stored after it";
  struct Case {
    const char* name;
    fs::path program;
    std::string args;
    int code;
    std::string out;  // in standard output
    std::string err;  // in standard error
  };
  const std::vector<Case> cases = {
      {"bare", bare, "", 2, "", noDocument},
      {"bare, DOS options", bare, "/NOMENU TSR:1", 2, "", noDocument},
      {"bare, --help", bare, "--help", 0, "Usage: ./DOCUMENT", ""},
      {"document, --help", doc, "--help", 0, "tomelark-build", ""},
      {"bare, --version", bare, "--version", 0, "MIT licence", ""},
      {"document, --version", doc, "--version", 0, "Tomelark Viewer v1.8,", ""},
  };
  for (const Case& c : cases) {
    const Outcome run = RunProgram(c.program, c.args);
    EXPECT_EQ(run.code, c.code) << c.name << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << c.name << "\n" << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << "\n" << run.err;
    // Code 2 marks the runs that refuse: reason and hint go to standard error and nothing may
    // reach standard output, which the search for a contained text alone would not show.
    if (c.code == 2) {
      EXPECT_NE(run.err.find("tomelark-build"), std::string::npos) << c.name;
      EXPECT_EQ(run.out, "") << c.name;
    }
  }
  fs::remove_all(dir);
}

}  // namespace

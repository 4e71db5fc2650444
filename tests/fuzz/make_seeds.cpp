// Writes the seed corpora of the fuzz targets, made from small documents
// that the builder makes: make_seeds DIR writes DIR/codec, DIR/viewer,
// DIR/builder and DIR/cmdline.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "builder.h"

namespace {

// UTF-8 box drawing, form feeds, a tab, an indent and an overlong line are spread over these
// texts, so the seeds made from them differ in more than wording.
const char* const kTexts[] = {
    "Tomelark Viewer\n\nA short page of text.\n",
    "\u2554\u2550\u2550\u2550\u2557 a frame\n\u2551 caf\u00e9 \u2502    x\n\u255a\u2550\u2550\u2550\u255d\n"
    "----------------------------------------\n",
    "page one line one\npage one line two\n\fpage two\tafter a tab\n\fpage three match here\n",
    "Total:    42\n        indented by eight\n========\nmatch MATCH Match\n",
    "a line of one hundred and forty characters that the builder has to wrap at its last blank "
    "in the second half of the line, as it says\n",
};

// The result of mkdir is ignored, so a directory left by an earlier run is reused. Only the last
// path component is created, so root must exist first.
std::string Dir(const std::string& root, const char* name) {
  std::string dir = root + "/" + name;
  mkdir(dir.c_str(), 0755);
  return dir;
}

// The caller's counter gives the name and moves on even when the file can't be opened. A rerun
// overwrites seed0, seed1 and so on, and binary mode keeps NUL and newline bytes as they are.
void Put(const std::string& dir, int& number, const std::string& bytes) {
  const std::string path = dir + "/seed" + std::to_string(number++);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  const std::string root = argv[1];
  mkdir(root.c_str(), 0755);
  const std::string codec = Dir(root, "codec"), viewer = Dir(root, "viewer"),
                    builder = Dir(root, "builder"), cmdline = Dir(root, "cmdline");
  int nCodec = 0, nViewer = 0, nBuilder = 0, nCmdline = 0;
  const std::vector<uint8_t> exe = {'M', 'Z', ' ', 'v', 'i', 'e', 'w', 'e', 'r'};

  for (int t = 0; t < static_cast<int>(std::size(kTexts)); ++t) {
    const std::string text = kTexts[t];
    for (int linesPerPage : {3, 10, 59}) {
      std::vector<std::string> warnings;
      const std::vector<tlb::Page> pages = tlb::PaginateText(text, linesPerPage, warnings);
      tlb::Options options;
      options.title = "Seed";
      options.shortTitle = "Seed";
      options.fileName = "SEED";
      options.linesPerPage = linesPerPage;
      options.print = true;
      // True just for the 10-line pass, the same condition that sets the 4 in the form byte below.
      options.skipMenu = linesPerPage == 10;
      const std::vector<uint8_t> file = tlb::AttachDocument(exe, pages, options);

      Put(builder, nBuilder, std::string(1, static_cast<char>(linesPerPage)) + text);
      // The walk: text for the builder, and the same as a program file.
      // PgDn, End, F3 "e" Enter, Space, Space, F4 "2" Enter, F2 "P" Enter,
      // a key to start, Home, Right, Tab, Down.
      const std::string keys = {3, 5, 12, 27, 16, 13, 13, 14, 25, 16, 15, 22, 16, 16, 4, 7, 8, 1};
      // The 2 is set for texts with an even index: t = 2 at 10 lines gives 6, t = 1 at 59 gives 0.
      // The lowest bit stays clear, since 1 starts the program-file seeds.
      const char form = static_cast<char>((linesPerPage == 10 ? 4 : 0) | (t % 2 == 0 ? 2 : 0));
      // The third byte is the key count, 18 here, which marks where the keys end and the text
      // begins.
      Put(viewer, nViewer, std::string{form, static_cast<char>(linesPerPage), static_cast<char>(keys.size())} +
                               keys + text);
      Put(viewer, nViewer, std::string{1, static_cast<char>(linesPerPage), static_cast<char>(keys.size())} + keys +
                               Text(file));
      // Each stored line, and each page's stored bytes.
      for (const tlb::Page& page : pages) {
        std::string stored;
        std::string table;
        for (const std::string& line : page) {
          const std::string one = tlb::EncodeLine(line);
          // The count constructor is needed because a "\0" literal would convert to an empty
          // string and lose the leading byte.
          Put(codec, nCodec, std::string(1, '\0') + one);
          table += static_cast<char>(one.size());
          stored += one;
        }
        // Stored lines of 5 and 7 bytes give 1, 2, the lines per page, 5, 7, then the 12 bytes.
        Put(codec, nCodec, std::string{1, static_cast<char>(page.size()), static_cast<char>(linesPerPage)} +
                               table + stored);
      }
    }
  }
  // The empty tail writes a zero-length seed. &H0C20 and 3104 are the same number in hexadecimal
  // and decimal.
  for (const char* tail : {"", "TSR:1", "tsr:2 /NOMENU", "TSR:&H0C20", "TSR:3104", "TSR:5", "xTSR:2/NOMENU",
                           "TSR: ", "/R", "TSR:4 /R", "  \tTSR:-32767", "TSR:&h0f3b"}) {
    Put(cmdline, nCmdline, tail);
  }
  return 0;
}

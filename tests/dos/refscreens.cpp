// Runs a program file on the testing platform with a key script and
// writes the screens it shows, in the format of KEYSRV's screen files
// (4,000 bytes of cells, then the cursor position and shape), so that the
// DOS build's screens can be compared with the core's own.
//
//   refscreens PROGRAM-FILE OUT-DIR [tail=TEXT] [type=N] STEP...
// A step is k:CODE (a key code, decimal), d:NAME (a screen file at the
// next wait) or f:NAME (after the run, the bytes the program wrote to
// the file NAME). The console output goes to OUT-DIR/CONSOLE.TXT.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/program.h"
#include "platform/testing/testing_platform.h"

namespace {

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string ScreenBytes(tl::TestingPlatform& platform) {
  std::string bytes;
  const uint16_t* cells = platform.VideoCells();
  for (int i = 0; i < tl::kScreenCells; ++i) {
    bytes.push_back(static_cast<char>(cells[i] & 0xFF));
    bytes.push_back(static_cast<char>(cells[i] >> 8));
  }
  tl::CursorState c = platform.Cursor();
  bytes.push_back(static_cast<char>(c.position & 0xFF));
  bytes.push_back(static_cast<char>(c.position >> 8));
  bytes.push_back(static_cast<char>(c.shape & 0xFF));
  bytes.push_back(static_cast<char>(c.shape >> 8));
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: refscreens PROGRAM-FILE OUT-DIR [tail=TEXT] [type=N] STEP...\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (program.empty()) {
    std::fprintf(stderr, "refscreens: cannot read %s\n", argv[1]);
    return 2;
  }
  const std::string dir = argv[2];
  tl::TestingPlatform platform;
  platform.SetProgram("C:\\DOC.EXE", std::move(program));
  std::vector<std::string> files;
  bool ok = true;
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("tail=", 0) == 0) {
      platform.SetCommandTail(arg.substr(5));
    } else if (arg.rfind("type=", 0) == 0) {
      platform.SetDisplayType(static_cast<int16_t>(std::stoi(arg.substr(5))));
    } else if (arg.rfind("k:", 0) == 0) {
      platform.Keys({static_cast<tl::KeyCode>(std::stoi(arg.substr(2)))});
    } else if (arg.rfind("d:", 0) == 0) {
      std::string path = dir + "/" + arg.substr(2);
      platform.Check([&platform, path, &ok] { ok = WriteFile(path, ScreenBytes(platform)) && ok; });
    } else if (arg.rfind("f:", 0) == 0) {
      files.push_back(arg.substr(2));
    } else {
      std::fprintf(stderr, "refscreens: unknown step %s\n", arg.c_str());
      return 2;
    }
  }
  int code = tl::RunProgram(platform);
  ok = WriteFile(dir + "/CONSOLE.TXT", platform.Console()) && ok;
  for (const std::string& name : files) {
    const std::vector<uint8_t>* bytes = platform.FileBytes(name);
    ok = WriteFile(dir + "/" + name, bytes ? std::string(bytes->begin(), bytes->end()) : std::string()) && ok;
  }
  if (!ok) {
    std::fprintf(stderr, "refscreens: cannot write to %s\n", dir.c_str());
    return 2;
  }
  return code;
}

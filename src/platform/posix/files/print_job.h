// The job of the print system behind the device names: CUPS's lp,
// started without a shell, with the text on its standard input.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/posix/files/files.h"

namespace tl {

struct PosixFiles::PrinterJob {
  pid_t pid = -1;
  int16_t handle = -1;
  int errors = -1;     // lp's standard error, read end
  std::string words;   // what lp said
  std::string carry;   // the rest of a glyph cut by a short write
  bool ended = false;  // lp has been waited for
  int status = 0;      // its wait status then
};

}  // namespace tl

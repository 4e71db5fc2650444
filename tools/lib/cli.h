// The command line of tomelark-build.
#pragma once

#include <iosfwd>

namespace tlb {

// What the streams of RunBuilder are connected to.
struct StandardFiles {
  int inputFd = -1;               // the file `in` reads, when it is one
  bool outputIsTerminal = false;  // `out` is a terminal: a build says what it made
};

// Runs the builder with argv[1 .. argc-1]. Input "-" is read from `in`;
// --info, --help, --extract without -o and the summary of a build on a
// terminal write to `out`; errors (one line each) and warnings go to
// `err`. Returns the exit code: 0; 1 after a usage error; 2 when an input
// cannot be read or the output cannot be written. After an error no
// output file has been created or changed.
int RunBuilder(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err,
               StandardFiles files = {});

}  // namespace tlb

// The command line of tomelark-build.
#pragma once

#include <iosfwd>

namespace tlb {

// Runs the builder with argv[1 .. argc-1]. Input "-" is read from `in`;
// --info, --help and --extract without -o write to `out`; errors (one line
// each) and warnings go to `err`. Returns the exit code: 0; 1 after a
// usage error; 2 when an input cannot be read or the output cannot be
// written. After an error no output file has been created or changed.
int RunBuilder(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace tlb

// tomelark-build: appends a text document to a copy of the viewer.
#include <unistd.h>

#include <iostream>

#include "cli.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  int rc = tlb::RunBuilder(argc, argv, std::cin, std::cout, std::cerr,
                           {STDIN_FILENO, ::isatty(STDOUT_FILENO) == 1});
  std::cout.flush();
  return rc;
}

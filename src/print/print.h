// Printing pages to a printer device or a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tl {

struct Program;

struct PrintState {
  std::string outputName;
  int16_t asciiOutput = 0;
  int16_t leftMargin = 0;
  int16_t firstPage = 0;
  int16_t lastPage = 0;
  int16_t printCancelled = 0;
  int16_t output = -1;
  // The system's words on why the output failed, for the retry prompt.
  std::string outputError;
};

void PrintPrompt(Program& prog);
void PrintDialog(Program& prog);
void PrintJob(Program& prog);
void PrintPage(Program& prog);
void WriteOutput(Program& prog, std::string_view text);
void ShowPrintStatus(Program& prog);
void ToAscii(std::string& text);

}  // namespace tl

#include "print/print.h"

#include "app/program.h"

namespace tl {

void PrintPrompt(Program&) {}
void PrintDialog(Program&) {}
void PrintJob(Program&) {}
void PrintPage(Program&) {}
void WriteOutput(Program&, std::string_view) {}
void ShowPrintStatus(Program&) {}
void ToAscii(std::string&) {}

}  // namespace tl

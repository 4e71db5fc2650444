// Printing pages to a printer device or a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "document/document.h"
#include "document/window.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "ui/field.h"

namespace tl {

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

// What printing works on: the platform's files, the screen, the document
// and its page window (the job decodes each page into the window's first
// slot), and the print settings.
struct Printing {
  Platform& platform;
  Screen& screen;
  Document& document;
  PageWindow& window;
  PrintState& print;
};

// The viewer's F2: the page `shownPage` or the whole document to PRN.
// `under` draws the screen under the prompt again after a change of size.
void PrintPrompt(Printing& printing, int16_t shownPage, const Repaint& under = {});
// The main menu's print dialog; `under` as for the prompt. The answers
// typed so far stay through a change of size.
void PrintDialog(Printing& printing, const Repaint& under = {});
// The pages firstPage to lastPage to the output; `under` draws the screen
// under the job's messages again when its size changes while one waits
// for a key (it may read the page window afresh).
void PrintJob(Printing& printing, const Repaint& under = {});
void PrintPage(Printing& printing, const Repaint& under = {});
void WriteOutput(Printing& printing, std::string_view text, const Repaint& under = {});
void ShowPrintStatus(Printing& printing);

}  // namespace tl

#include "print/print.h"

#include <algorithm>

#include "app/program.h"
#include "screen/text.h"
#include "ui/prompt.h"

namespace tl {
namespace {

constexpr std::string_view kStartPrinting = "Press a key to start printing,  Esc to Quit";
constexpr std::string_view kWriteError = "ERROR writing to output device.    Return to Retry.  Esc to Quit.";
constexpr std::string_view kCloseError = "ERROR closing output device.  Output may be incomplete.  Press Return.";
constexpr std::string_view kBadRange = "Invalid page range.  Nothing printed.  Press Return.";
constexpr std::string_view kRetryKeys = "  Return to Retry.  Esc to Quit.";
constexpr std::string_view kPressReturn = "  Press Return.";
constexpr size_t kMessageWidth = 79;
constexpr TextAttr kFieldAttr = 0x7F;

// Decimal text of a number, left-aligned in a field of `width`, cut to it.
std::string FieldDefault(int32_t value, size_t width) {
  std::string text = DecimalText(value);
  text.resize(width, ' ');
  return text;
}

// A message on the message row with the beep, until a key is pressed.
void ReportOnMessageLine(Screen& screen, std::string_view message) {
  screen.Beep();
  ShowMessageLine(screen, message);
  screen.MoveCursor(screen.BottomRow(), static_cast<int16_t>(message.size() + 3));
  screen.WaitKey();
}

}  // namespace

void PrintPrompt(Program& prog) {
  PrintState& p = prog.print;
  Screen& screen = prog.screen;
  p.outputName = "PRN";
  PromptBox(screen, "Print this P)age or C)omplete Document (P/C):");
  FieldResult field = InputField(screen, " ", screen.BoxRow(kPromptRow), screen.BoxColumn(63), kBarAttr);
  UpperCaseInPlace(field.text);
  p.firstPage = 0;
  if (field.text == "P") {
    p.firstPage = p.lastPage = prog.viewer.shownPage;
  } else if (field.text == "C") {
    p.firstPage = 1;
    p.lastPage = prog.document.trailer.pageCount;
  }
  if (p.firstPage != 0) {
    if (PressKeyPrompt(screen, kStartPrinting, 47) != key::kEsc) PrintJob(prog);
  }
}

void PrintDialog(Program& prog) {
  PrintState& p = prog.print;
  Screen& screen = prog.screen;
  OpenMenuWindow(screen, 20);
  screen.DrawFrame(screen.BoxRow(6), screen.BoxColumn(16), screen.BoxRow(8), screen.BoxColumn(64), 1, kBarAttr);
  FrameMenuWindow(screen, 20);
  screen.PrintAt("Print Document", screen.BoxRow(7), screen.BoxColumn(33), kBarAttr);
  screen.PrintAt("Device or File Name:", screen.BoxRow(10), screen.BoxColumn(20), kBarAttr);
  screen.PrintAt("ASCII or IBM Char Set? (A/I)", screen.BoxRow(12), screen.BoxColumn(20), kBarAttr);
  screen.PrintAt("Left Margin:", screen.BoxRow(14), screen.BoxColumn(20), kBarAttr);
  screen.PrintAt("First Page:", screen.BoxRow(17), screen.BoxColumn(20), kBarAttr);
  screen.PrintAt("Last Page:", screen.BoxRow(19), screen.BoxColumn(20), kBarAttr);

  FieldResult f = InputField(screen, "PRN               ", screen.BoxRow(10), screen.BoxColumn(41), kFieldAttr);
  p.outputName = std::string(TrimTrailing(f.text));
  if (f.Cancelled()) return;
  f = InputField(screen, "I", screen.BoxRow(12), screen.BoxColumn(49), kFieldAttr);
  p.asciiOutput = (f.firstChar == 'I' || f.firstChar == 'i') ? 0 : -1;
  if (f.Cancelled()) return;
  f = InputField(screen, FieldDefault(p.leftMargin, 2), screen.BoxRow(14), screen.BoxColumn(33), kFieldAttr);
  p.leftMargin = f.value;
  if (f.Cancelled()) return;
  // The page fields hold four digits, as many as a document's pages need.
  f = InputField(screen, "1   ", screen.BoxRow(17), screen.BoxColumn(32), kFieldAttr);
  p.firstPage = f.value;
  if (f.Cancelled()) return;
  f = InputField(screen, FieldDefault(prog.document.trailer.pageCount, 4), screen.BoxRow(19), screen.BoxColumn(31), kFieldAttr);
  p.lastPage = f.value;
  if (f.Cancelled()) return;

  if (PressKeyPrompt(screen, kStartPrinting, 47) == key::kEsc) return;
  PrintJob(prog);
  prog.viewer.lastDrawnTop = kNoLine;
  InvalidateWindow(prog);
}

void PrintJob(Program& prog) {
  PrintState& p = prog.print;
  if (p.lastPage < p.firstPage || p.firstPage < 1 || p.lastPage > prog.document.trailer.pageCount) {
    ReportOnMessageLine(prog.screen, kBadRange);
    return;
  }
  p.printCancelled = 0;
  p.output = prog.platform.CreateFile(p.outputName);
  p.outputError = p.output < 0 ? prog.platform.ErrorText() : std::string();
  while (p.firstPage <= p.lastPage && !p.printCancelled) {
    LoadPage(prog, p.firstPage, 0);
    ShowPrintStatus(prog);
    PrintPage(prog);
    ++p.firstPage;
  }
  // A printer may report only at the end that the job failed; a job that
  // was stopped has been answered already.
  if (p.output >= 0 && !prog.platform.CloseFile(p.output) && !p.printCancelled) {
    // The system's reason when it gives one (the print system's message).
    const std::string reason = prog.platform.ErrorText();
    if (reason.empty()) {
      ReportOnMessageLine(prog.screen, kCloseError);
    } else {
      ReportOnMessageLine(prog.screen, reason.substr(0, kMessageWidth - kPressReturn.size()) + std::string(kPressReturn));
    }
  }
  p.output = -1;
  // The job has overwritten the first half of the page window.
  InvalidateWindow(prog);
}

void PrintPage(Program& prog) {
  PrintState& p = prog.print;
  if (p.leftMargin < 1) p.leftMargin = 1;
  // Lines past the page's own lines would come from the next page's half.
  int32_t lines = std::min<int32_t>(PageRecordOf(prog, p.firstPage).lineCount,
                                    prog.document.trailer.linesPerPage);
  std::string text;
  for (int32_t i = 1;; ++i) {
    if (prog.screen.ReadKey() == key::kEsc) {
      p.printCancelled = -1;
      return;
    }
    const std::string_view line = WindowLine(prog, i);
    text.assign(static_cast<size_t>(p.leftMargin - 1), ' ');
    text += line;
    // The margin blanks are plain ASCII, which the conversion leaves alone.
    if (p.asciiOutput) ToAscii(text);
    text.resize(TrimTrailing(text).size());
    text += "\r\n";
    WriteOutput(prog, text);
    if (p.printCancelled) return;
    if (i >= lines) break;
  }
  WriteOutput(prog, "\f");
}

void WriteOutput(Program& prog, std::string_view text) {
  PrintState& p = prog.print;
  std::string_view rest = text;
  for (;;) {
    int32_t written = -1;
    if (p.output >= 0) {
      written = prog.platform.WriteFile(p.output, reinterpret_cast<const uint8_t*>(rest.data()),
                                        static_cast<int32_t>(rest.size()));
    }
    // What a write took is out; only the rest is written again.
    if (written > 0) rest.remove_prefix(std::min(rest.size(), static_cast<size_t>(written)));
    // Esc typed while the write was under way stops the job as between
    // lines, also at the job's last write, so that it reaches no screen
    // after the job.
    if (prog.screen.ReadKey() == key::kEsc) {
      p.printCancelled = -1;
      return;
    }
    if (rest.empty()) return;
    // A write that took only part of the text (an output slow to drain,
    // or one that came back early for a key): the rest follows.
    if (written >= 0) continue;
    if (p.output >= 0) p.outputError = prog.platform.ErrorText();
    std::string message;
    if (p.outputError.empty()) {
      message = std::string(kWriteError);
    } else {
      // The system's reason, cut to leave room for the keys.
      message = p.outputError.substr(0, kMessageWidth - kRetryKeys.size());
      message += kRetryKeys;
    }
    prog.screen.Beep();
    ShowMessageLine(prog.screen, message);
    if (prog.screen.WaitKey() == key::kEsc) {
      p.printCancelled = -1;
      return;
    }
    // When the output could not be opened, Retry opens it again.
    if (p.output < 0) {
      p.output = prog.platform.CreateFile(p.outputName);
      p.outputError = p.output < 0 ? prog.platform.ErrorText() : std::string();
    }
    ShowPrintStatus(prog);
  }
}

void ShowPrintStatus(Program& prog) {
  ShowMessageLine(prog.screen, "Printing page " + DecimalText(prog.print.firstPage) + "   Esc to Quit.");
}

void ToAscii(std::string& text) {
  for (char& c : text) {
    auto b = static_cast<uint8_t>(c);
    if (b < 0x80) continue;
    switch (b) {
      case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xBA:
      case 0xDB: case 0xDC: case 0xDD: case 0xDE:
        c = '|';
        break;
      case 0xC4:
        c = '-';
        break;
      case 0xCD:
      case 0xF0:
        c = '=';
        break;
      default:
        c = '+';
        break;
    }
  }
}

}  // namespace tl

#include "print/print.h"

#include <algorithm>

#include "screen/cp437.h"
#include "screen/text.h"
#include "ui/prompt.h"

namespace tl {
namespace {

constexpr std::string_view kStartPrinting = "Press a key to start printing,  Esc to Quit";
// Where that prompt puts the cursor, which the retry prompt leaves there.
constexpr int16_t kStartColumn = 47;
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

// A message on the message row with the beep, until a key is pressed;
// `under` draws the screen again when its size changes meanwhile.
void ReportOnMessageLine(Screen& screen, std::string_view message, const Repaint& under) {
  screen.Beep();
  MessageUntilKey(screen, message, static_cast<int16_t>(message.size() + 3), under);
}

}  // namespace

void PrintPrompt(Printing& printing, int16_t shownPage, const Repaint& under) {
  PrintState& p = printing.print;
  Screen& screen = printing.screen;
  p.outputName = "PRN";
  FieldResult field = PromptField(screen, "Print this P)age or C)omplete Document (P/C):", " ", under, 63);
  if (field.Cancelled()) return;
  UpperCaseInPlace(field.text);
  p.firstPage = 0;
  if (field.text == "P") {
    p.firstPage = p.lastPage = shownPage;
  } else if (field.text == "C") {
    p.firstPage = 1;
    p.lastPage = printing.document.trailer.pageCount;
  }
  if (p.firstPage != 0) {
    // The prompt is answered: a change of size from here on shows the
    // screen under it.
    if (PressKeyPrompt(screen, kStartPrinting, kStartColumn, under) != key::kEsc) PrintJob(printing, under);
  }
}

namespace {

// The dialog's fields: the row of each and the column where it starts.
struct DialogField {
  int16_t row, column;
};
constexpr DialogField kDialogFields[5] = {{10, 41}, {12, 49}, {14, 33}, {17, 32}, {19, 31}};

// The dialog, with the first `answered` answers in their fields.
void DrawPrintDialog(Screen& screen, const std::string* answers, size_t answered) {
  OpenMenuWindow(screen, 20);
  screen.DrawFrame(screen.BoxRow(6), screen.BoxColumn(16), screen.BoxRow(8), screen.BoxColumn(64), 1, kBarAttr);
  FrameMenuWindow(screen, 20);
  screen.PrintAt("Print Document", screen.BoxRow(7), screen.BoxColumn(33), kBarAttr);
  screen.PrintAt("Device or File Name:", screen.BoxRow(10), screen.BoxColumn(20), kBarAttr);
  screen.PrintAt("ASCII or IBM Char Set? (A/I)", screen.BoxRow(12), screen.BoxColumn(20), kBarAttr);
  screen.PrintAt("Left Margin:", screen.BoxRow(14), screen.BoxColumn(20), kBarAttr);
  screen.PrintAt("First Page:", screen.BoxRow(17), screen.BoxColumn(20), kBarAttr);
  screen.PrintAt("Last Page:", screen.BoxRow(19), screen.BoxColumn(20), kBarAttr);
  for (size_t i = 0; i < answered; ++i) {
    screen.PrintAt(answers[i], screen.BoxRow(kDialogFields[i].row), screen.BoxColumn(kDialogFields[i].column),
                   kFieldAttr);
  }
}

}  // namespace

void PrintDialog(Printing& printing, const Repaint& under) {
  PrintState& p = printing.print;
  Screen& screen = printing.screen;
  // The page fields hold four digits, as many as a document's pages need.
  std::string answers[5] = {"PRN               ", "I", FieldDefault(p.leftMargin, 2), "1   ",
                            FieldDefault(printing.document.trailer.pageCount, 4)};
  size_t answered = 0;
  // After a change of size: the screen under the dialog, the dialog and
  // the answers so far.
  auto again = [&] {
    under();
    DrawPrintDialog(screen, answers, answered);
  };
  DrawPrintDialog(screen, answers, 0);
  // The answers take effect only when printing starts: Esc in any field,
  // or at the prompt after them, changes nothing.
  for (; answered < 5; ++answered) {
    const DialogField& f = kDialogFields[answered];
    FieldResult field = InputField(screen, answers[answered], f.row, f.column, kFieldAttr, RepaintWith(again));
    if (field.Cancelled()) return;
    answers[answered] = std::move(field.text);
  }
  if (PressKeyPrompt(screen, kStartPrinting, kStartColumn, RepaintWith(again)) == key::kEsc) return;
  p.outputName = std::string(TrimTrailing(answers[0]));
  p.asciiOutput = (answers[1][0] == 'I' || answers[1][0] == 'i') ? 0 : -1;
  p.leftMargin = static_cast<int16_t>(ReadNumber(answers[2]));
  p.firstPage = static_cast<int16_t>(ReadNumber(answers[3]));
  p.lastPage = static_cast<int16_t>(ReadNumber(answers[4]));
  PrintJob(printing, RepaintWith(again));
}

void PrintJob(Printing& printing, const Repaint& under) {
  PrintState& p = printing.print;
  if (p.lastPage < p.firstPage || p.firstPage < 1 || p.lastPage > printing.document.trailer.pageCount) {
    ReportOnMessageLine(printing.screen, kBadRange, under);
    return;
  }
  p.printCancelled = 0;
  p.output = printing.platform.CreateFile(p.outputName);
  p.outputError = p.output < 0 ? printing.platform.ErrorText() : std::string();
  while (p.firstPage <= p.lastPage && !p.printCancelled) {
    LoadPage(printing.window, p.firstPage, 0);
    ShowPrintStatus(printing);
    PrintPage(printing, under);
    ++p.firstPage;
  }
  // The job has overwritten the first slot of the page window, which a
  // screen drawn again under the message below reads afresh.
  InvalidateWindow(printing.window);
  // A printer may report only at the end that the job failed; a job that
  // was stopped has been answered already.
  if (p.output >= 0 && !printing.platform.CloseFile(p.output) && !p.printCancelled) {
    // The system's reason when it gives one (the print system's message).
    const std::string reason = printing.platform.ErrorText();
    if (reason.empty()) {
      ReportOnMessageLine(printing.screen, kCloseError, under);
    } else {
      ReportOnMessageLine(printing.screen, reason.substr(0, kMessageWidth - kPressReturn.size()) + std::string(kPressReturn),
                          under);
    }
  }
  p.output = -1;
}

void PrintPage(Printing& printing, const Repaint& under) {
  PrintState& p = printing.print;
  if (p.leftMargin < 1) p.leftMargin = 1;
  // Lines past the page's own lines would come from the next page's half.
  int32_t lines = std::min<int32_t>(PageRecordOf(printing.document, p.firstPage).lineCount,
                                    printing.document.trailer.linesPerPage);
  std::string text;
  for (int32_t i = 1;; ++i) {
    if (printing.screen.ReadKey() == key::kEsc) {
      p.printCancelled = -1;
      return;
    }
    const std::string_view line = WindowLine(printing.window, i);
    text.assign(static_cast<size_t>(p.leftMargin - 1), ' ');
    text += line;
    // The margin blanks are plain ASCII, which the conversion leaves alone.
    if (p.asciiOutput) ToAscii(text);
    text.resize(TrimTrailing(text).size());
    text += "\r\n";
    WriteOutput(printing, text, under);
    if (p.printCancelled) return;
    if (i >= lines) break;
  }
  WriteOutput(printing, "\f", under);
}

void WriteOutput(Printing& printing, std::string_view text, const Repaint& under) {
  PrintState& p = printing.print;
  std::string_view rest = text;
  for (;;) {
    int32_t written = -1;
    if (p.output >= 0) {
      written = printing.platform.WriteFile(p.output, reinterpret_cast<const uint8_t*>(rest.data()),
                                        static_cast<int32_t>(rest.size()));
    }
    // What a write took is out; only the rest is written again.
    if (written > 0) rest.remove_prefix(std::min(rest.size(), static_cast<size_t>(written)));
    // Esc typed while the write was under way stops the job as between
    // lines, also at the job's last write, so that it reaches no screen
    // after the job.
    if (printing.screen.ReadKey() == key::kEsc) {
      p.printCancelled = -1;
      return;
    }
    if (rest.empty()) return;
    // A write that took only part of the text (an output slow to drain,
    // or one that came back early for a key): the rest follows.
    if (written >= 0) continue;
    if (p.output >= 0) p.outputError = printing.platform.ErrorText();
    std::string message;
    if (p.outputError.empty()) {
      message = std::string(kWriteError);
    } else {
      // The system's reason, cut to leave room for the keys.
      message = p.outputError.substr(0, kMessageWidth - kRetryKeys.size());
      message += kRetryKeys;
    }
    printing.screen.Beep();
    // The job's page in the first slot of the page window: a screen drawn
    // again under the message reads the window afresh, and the page is
    // decoded again after it.
    InvalidateWindow(printing.window);
    const KeyCode answer = MessageUntilKey(printing.screen, message, kStartColumn, under);
    LoadPage(printing.window, p.firstPage, 0);
    if (answer == key::kEsc) {
      p.printCancelled = -1;
      return;
    }
    // When the output could not be opened, Retry opens it again.
    if (p.output < 0) {
      p.output = printing.platform.CreateFile(p.outputName);
      p.outputError = p.output < 0 ? printing.platform.ErrorText() : std::string();
    }
    ShowPrintStatus(printing);
  }
}

void ShowPrintStatus(Printing& printing) {
  ShowMessageLine(printing.screen, "Printing page " + DecimalText(printing.print.firstPage) + "   Esc to Quit.");
}

}  // namespace tl

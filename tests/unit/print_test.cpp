#include <gtest/gtest.h>

#include "fixture.h"

namespace {

using namespace tl::key;

std::string Output(const tl::TestingPlatform& platform, const std::string& name = "out.txt") {
  const std::vector<uint8_t>* bytes = platform.FileBytes(name);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}

tlb::Options PrintOptions(int linesPerPage = 59) {
  tlb::Options o = tltest::DefaultOptions(linesPerPage);
  o.print = true;
  return o;
}

// Prints pages first..last of a document straight through the job.
std::string PrintRange(const std::vector<tlb::Page>& pages, int16_t first, int16_t last, int16_t margin,
                       bool ascii, int linesPerPage = 59) {
  tltest::OpenProgram o(pages, PrintOptions(linesPerPage));
  o.prog.print.outputName = "out.txt";
  o.prog.print.firstPage = first;
  o.prog.print.lastPage = last;
  o.prog.print.leftMargin = margin;
  o.prog.print.asciiOutput = ascii ? -1 : 0;
  tltest::PrintJob(o.prog);
  EXPECT_EQ(o.platform.OpenFiles(), 1);  // only the document is left open
  return Output(o.platform);
}

// Trailing blanks are dropped and leading ones are kept behind the margin. An empty line is a bare
// CR LF without margin blanks, and the last page ends with a form feed like the one before it.
TEST(PrintJob, MarginsAndLineEnds) {
  std::vector<tlb::Page> pages = {{"one", "  two  ", ""}, {"three"}};
  EXPECT_EQ(PrintRange(pages, 1, 2, 0, false), "one\r\n  two\r\n\r\n\fthree\r\n\f");
  EXPECT_EQ(PrintRange(pages, 1, 2, 1, false), "one\r\n  two\r\n\r\n\fthree\r\n\f");
  EXPECT_EQ(PrintRange(pages, 1, 1, 5, false), "    one\r\n      two\r\n\r\n\f");
  EXPECT_EQ(PrintRange(pages, 2, 2, 5, false), "    three\r\n\f");
}

// A page without lines still gives one empty line before its form feed. NULs at the end of a line
// are trimmed together with blanks, so the second line loses its last three characters but keeps
// the NUL after the b. The strings are built with explicit lengths because a plain literal would
// stop at its first NUL.
TEST(PrintJob, EmptyPageAndNulCharacters) {
  std::vector<tlb::Page> pages = {{}, {std::string("a\0\0", 3), std::string("b\0 c  \0", 7)}};
  EXPECT_EQ(PrintRange(pages, 1, 2, 3, false), std::string("\r\n\f  a\r\n  b\0 c\r\n\f", 17));
}

// Each converted character becomes exactly one ASCII character, so columns stay aligned: corners
// turn into +, double rules into =, uprights and blocks into |. A letter such as 82 has no
// likeness and becomes + as well. Without the conversion the same bytes go out untouched.
TEST(PrintJob, AsciiConversion) {
  std::vector<tlb::Page> pages = {{"\xC9\xCD\xCD\xCD\xBB", "\xB3 x \xBA", "caf\x82", "\xB0\xB1\xB2\xDB\xDC\xDD\xDE\xC4\xF0\xDF\xE1\x9C"}};
  EXPECT_EQ(PrintRange(pages, 1, 1, 3, true), "  +===+\r\n  | x |\r\n  caf+\r\n  |||||||-=+++\r\n\f");
  EXPECT_EQ(PrintRange(pages, 1, 1, 1, false), "\xC9\xCD\xCD\xCD\xBB\r\n\xB3 x \xBA\r\ncaf\x82\r\n"
                                                "\xB0\xB1\xB2\xDB\xDC\xDD\xDE\xC4\xF0\xDF\xE1\x9C\r\n\f");
}

// Screen rows are compared over their full 80 columns, so the blanks after a message are checked
// too and leftovers of an earlier text would show.
std::string Row(std::string text) {
  text.resize(80, ' ');
  return text;
}

TEST(PrintJob, InvalidRangesPrintNothingAndSaySo) {
  std::vector<tlb::Page> pages = tltest::NumberedPages(48, 2);
  struct Case {
    int16_t first, last;
  };
  for (Case c : {Case{5, 3}, Case{1, 49}, Case{0, 3}, Case{-1, 2}}) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
    tltest::OpenProgram o(pages, PrintOptions());
    o.prog.print.outputName = "out.txt";
    o.prog.print.firstPage = c.first;
    o.prog.print.lastPage = c.last;
    std::string message;
    o.platform.Check([&] { message = o.platform.RowText(25); });
    o.platform.Keys({kEnter});
    tltest::PrintJob(o.prog);
    EXPECT_EQ(message, Row(" Invalid page range.  Nothing printed.  Press Return."));
    EXPECT_EQ(o.platform.Beeps(), 1);
    EXPECT_EQ(Output(o.platform), "<none>");
  }
  EXPECT_EQ(PrintRange(pages, 48, 48, 1, false), "P48 L1\r\nP48 L2\r\n\f");
}

// A job of `pages` pages of two lines to out.txt, with faults on it.
struct FaultyJob {
  tltest::OpenProgram o;
  explicit FaultyJob(int pages, tl::TestingPlatform::Faults faults)
      : o(tltest::NumberedPages(pages, 2), PrintOptions()) {
    o.prog.print.outputName = "out.txt";
    o.prog.print.firstPage = 1;
    o.prog.print.lastPage = static_cast<int16_t>(pages);
    o.prog.print.leftMargin = 1;
    o.platform.SetFaults("out.txt", std::move(faults));
  }
  std::string Run() {
    tltest::PrintJob(o.prog);
    EXPECT_EQ(o.platform.OpenFiles(), 1);  // the output is closed
    return Output(o.platform);
  }
};

// Builds the expected text of two-line pages. A page with a one-digit number takes 15 bytes: 7 for
// each line and 1 for the form feed.
std::string Pages(int from, int to) {
  std::string all;
  for (int p = from; p <= to; ++p) all += "P" + std::to_string(p) + " L1\r\nP" + std::to_string(p) + " L2\r\n\f";
  return all;
}

const std::string kWriteErrorRow = Row(" ERROR writing to output device.    Return to Retry.  Esc to Quit.");

// Writes that take only part of their text, or nothing, are not done:
// the rest follows, and nothing is written twice.
TEST(PrintJob, ShortWritesAreWrittenOn) {
  tl::TestingPlatform::Faults faults;
  // The result is the number of bytes taken, with -1 for all of them. Write 1 takes only the P of
  // the first line and write 2 the other 6 bytes; write 4, the form feed, takes nothing and write
  // 5 sends it again. Taking nothing is not an error here, so no prompt may appear.
  faults.onWrite = [](int write) -> int32_t { return write % 3 == 1 ? write % 4 : -1; };
  FaultyJob job(3, faults);
  EXPECT_EQ(job.Run(), Pages(1, 3));
  EXPECT_EQ(job.o.platform.Beeps(), 0);
}

// A full disk takes what fits, then refuses: the error prompt, and Retry
// writes only what did not go out.
TEST(PrintJob, AFullDiskAsksAndRetryWritesTheRest) {
  for (bool retryFits : {false, true}) {
    SCOPED_TRACE(retryFits ? "room made" : "still full");
    tl::TestingPlatform::Faults faults;
    // Page 1 uses 15 of the 20 bytes, so "P2 L1" still fits but its CR LF does not. The retry has
    // to go on with those two bytes; sending the whole line again would double its text.
    faults.capacity = 20;  // in page 2's first line
    FaultyJob job(3, faults);
    std::vector<std::string> messages;
    job.o.platform.Check([&] {
      messages.push_back(job.o.platform.RowText(25));
      if (retryFits) {
        // Default faults lift the limit while the prompt is up, before the Enter that retries is
        // read.
        tl::TestingPlatform::Faults roomy;
        job.o.platform.SetFaults("out.txt", roomy);
      }
    });
    job.o.platform.Keys({kEnter});
    if (!retryFits) {
      job.o.platform.Check([&] { messages.push_back(job.o.platform.RowText(25)); });
      job.o.platform.Keys({kEsc});
    }
    EXPECT_EQ(job.Run(), retryFits ? Pages(1, 3) : Pages(1, 3).substr(0, 20));
    // One prompt when room was made, and a second one when the retry met the full disk again.
    EXPECT_EQ(messages, std::vector<std::string>(retryFits ? 1 : 2, kWriteErrorRow));
  }
}

// Esc typed while a write is held up stops the job as Esc between lines
// does, also when the write comes back short, and also at the last write;
// it is taken by the job, not left for the screen after it.
TEST(PrintJob, EscTypedDuringAHeldUpWriteStopsTheJob) {
  struct Case {
    const char* name;
    int write;        // the write held up
    int32_t taken;    // what it takes: -1 all, 0 nothing (its time limit)
    std::string output;
  };
  // Write 25 is the first of page 9, after 8 pages of 3 writes, and write 60 is the form feed of
  // page 20. What the held-up write took stays in the output and nothing follows it, neither the
  // rest of the line nor a form feed to end the page.
  const Case cases[] = {
      {"page 9, first line", 25, -1, Pages(1, 8) + "P9 L1\r\n"},
      {"page 9, nothing written", 25, 0, Pages(1, 8)},
      {"page 9, part written", 25, 2, Pages(1, 8) + "P9"},
      {"the last form feed", 60, -1, Pages(1, 20)},
      {"the last form feed, held up", 60, 0, Pages(1, 20).substr(0, Pages(1, 20).size() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string status;
    tl::TestingPlatform::Faults faults;
    // The callback needs the job's platform, but the job is built from the faults that hold the
    // callback. The pointer is therefore filled in after construction, and before Run makes the
    // first write.
    FaultyJob* jobp = nullptr;
    faults.onWrite = [&](int write) -> int32_t {
      if (write != c.write) return -1;
      status = jobp->o.platform.RowText(25);
      jobp->o.platform.Typeahead({kEsc});
      return c.taken;
    };
    FaultyJob job(20, faults);
    jobp = &job;
    EXPECT_EQ(job.Run(), c.output);
    EXPECT_EQ(job.o.platform.Beeps(), 0);
    // A result of 0 means that no key is waiting, so the job itself has read the Esc.
    EXPECT_EQ(job.o.platform.ReadKey(), 0);
    // The message line names the page being printed.
    EXPECT_EQ(status, Row(c.write == 60 ? " Printing page 20   Esc to Quit." : " Printing page 9   Esc to Quit."));
  }
}

TEST(PrintJob, RetryOpensAnOutputThatFailedToOpen) {
  tl::TestingPlatform::Faults faults;
  faults.failCreate = true;
  // Only the first create fails, so Enter at the prompt opens the output and the job prints from
  // page 1 with nothing missing. The failed open is reported with the same text as a failed write.
  faults.failCreates = 1;
  FaultyJob job(2, faults);
  std::string message;
  job.o.platform.Check([&] { message = job.o.platform.RowText(25); });
  job.o.platform.Keys({kEnter});
  EXPECT_EQ(job.Run(), Pages(1, 2));
  EXPECT_EQ(message, kWriteErrorRow);
}

TEST(PrintJob, AnOutputFailingAtItsCloseSaysSo) {
  for (bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "to the end");
    tl::TestingPlatform::Faults faults;
    faults.failClose = true;
    FaultyJob job(2, faults);
    std::string message;
    if (cancelled) {
      // This Esc is waiting before the job starts, so the job ends when it first polls the
      // keyboard.
      job.o.platform.Typeahead({kEsc});
    } else {
      job.o.platform.Check([&] { message = job.o.platform.RowText(25); });
      job.o.platform.Keys({kEnter});
    }
    // Run also checks that the output no longer counts as open, even though its close reported a
    // failure.
    job.Run();
    // A job stopped with Esc has been answered already.
    EXPECT_EQ(job.o.platform.Beeps(), cancelled ? 0 : 1);
    if (!cancelled) {
      EXPECT_EQ(message, Row(" ERROR closing output device.  Output may be incomplete.  Press Return."));
    }
  }
}

TEST(PrintJob, EscBetweenLinesEndsTheJob) {
  tltest::OpenProgram o(tltest::NumberedPages(3, 2), PrintOptions());
  o.prog.print.outputName = "out.txt";
  o.prog.print.firstPage = 1;
  o.prog.print.lastPage = 3;
  o.prog.print.leftMargin = 1;
  // Two keys are waiting: the first line reads 'x' (dropped), the second Esc.
  o.platform.Typeahead({'x', kEsc});
  tltest::PrintJob(o.prog);
  EXPECT_EQ(Output(o.platform), "P1 L1\r\n");
  EXPECT_EQ(o.platform.OpenFiles(), 1);
}

TEST(PrintJob, FailingWriteOffersARetry) {
  tltest::OpenProgram o(tltest::NumberedPages(2, 2), PrintOptions());
  o.prog.print.outputName = "full";
  o.prog.print.firstPage = 1;
  o.prog.print.lastPage = 2;
  o.prog.print.leftMargin = 1;
  o.platform.FailWritesTo("full");
  std::string message;
  o.platform.Check([&] { message = o.platform.RowText(25); });
  o.platform.Keys({kEnter});  // retry: fails again
  o.platform.Keys({kEsc});
  tltest::PrintJob(o.prog);
  std::string expected = " ERROR writing to output device.    Return to Retry.  Esc to Quit.";
  expected.resize(80, ' ');
  EXPECT_EQ(message, expected);
  EXPECT_EQ(o.platform.Beeps(), 2);
  EXPECT_EQ(o.platform.KeysRead(), 2);
  EXPECT_EQ(o.platform.OpenFiles(), 1);
}

// When the system says why the output failed (the print system's own
// message), the retry prompt says that instead, cut to leave room for
// the keys; at the open as at a write.
TEST(PrintJob, RetryPromptGivesTheSystemsReason) {
  struct Case {
    const char* output;
    std::string reason;
    std::string shown;
  };
  const std::string longReason = "lp: Error - the scheduler is not responding to any requests now";
  const Case cases[] = {
      {"PRN", "lp: The printer or class does not exist.", "lp: The printer or class does not exist."},
      {"PRN", longReason, longReason.substr(0, 47)},
      {"", "Printing is not available (lp not installed).", "Printing is not available (lp not installed)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    tltest::OpenProgram o(tltest::NumberedPages(2, 2), PrintOptions());
    o.prog.print.outputName = c.output;
    o.prog.print.firstPage = 1;
    o.prog.print.lastPage = 2;
    o.platform.FailWritesTo("PRN");
    o.platform.SetErrorText(c.reason);
    std::string message;
    o.platform.Check([&] { message = o.platform.RowText(25); });
    o.platform.Keys({kEsc});
    tltest::PrintJob(o.prog);
    std::string expected = " " + c.shown + "  Return to Retry.  Esc to Quit.";
    expected.resize(80, ' ');
    EXPECT_EQ(message, expected);
  }
}

TEST(PrintJob, OutputThatCannotBeOpenedFailsAtTheFirstWrite) {
  tltest::OpenProgram o(tltest::NumberedPages(2, 2), PrintOptions());
  o.prog.print.outputName = "";
  o.prog.print.firstPage = 1;
  o.prog.print.lastPage = 2;
  o.platform.Keys({kEsc});
  tltest::PrintJob(o.prog);
  EXPECT_EQ(o.platform.Beeps(), 1);
  EXPECT_EQ(o.platform.KeysRead(), 1);
}

TEST(PrintJob, StatusLineNamesThePage) {
  tltest::OpenProgram o(tltest::NumberedPages(7, 2), PrintOptions());
  o.prog.print.firstPage = 5;
  tltest::ShowPrintStatus(o.prog);
  std::string expected = " Printing page 5   Esc to Quit.";
  expected.resize(80, ' ');
  EXPECT_EQ(o.platform.RowText(25), expected);
}

// The viewer's F2: P prints the page of the indicator, C the whole
// document, anything else or Esc nothing; the view is redrawn in every case.
struct Reply {
  std::string typed;
  tl::KeyCode ending;
  // The text expected in PRN. When it is empty, nothing is printed and the prompt to start
  // printing does not come up either, so no key is queued for it.
  std::string expected;
};

class ViewerPrint : public ::testing::TestWithParam<Reply> {};

TEST_P(ViewerPrint, RepliesToThePrompt) {
  const Reply& c = GetParam();
  tl::TestingPlatform platform;
  tltest::Install(platform, tltest::NumberedPages(3, 30), PrintOptions(30));
  platform.Keys({'1', kPgDn, kPgDn, kF2});  // top line 45: the indicator shows page 3
  platform.Check([&] {
    EXPECT_EQ(platform.Text(10, 17, 45), "Print this P)age or C)omplete Document (P/C):");
    EXPECT_EQ(platform.CursorColumn(), 63);
  });
  platform.Type(c.typed);
  platform.Keys({c.ending});
  if (!c.expected.empty()) {
    platform.Check([&] {
      EXPECT_EQ(platform.Text(25, 2, 43), "Press a key to start printing,  Esc to Quit");
      EXPECT_EQ(platform.CursorColumn(), 47);
    });
    platform.Keys({'x'});
  }
  platform.Check([&] {
    // The top row belongs to page 2 although P has printed page 3: the page comes from the
    // indicator, not from the first line on the screen.
    EXPECT_EQ(platform.Text(2, 1, 6), "P2 L14");
    EXPECT_EQ(platform.Text(25, 13, 8), "F2-Print");
  });
  tl::Program prog(platform);
  tltest::Run(platform);
  EXPECT_EQ(Output(platform, "PRN"), c.expected.empty() ? "<none>" : c.expected);
}

std::string WholeDocument() {
  std::string all;
  for (int p = 1; p <= 3; ++p) {
    for (int l = 1; l <= 30; ++l) all += "P" + std::to_string(p) + " L" + std::to_string(l) + "\r\n";
    all += "\f";
  }
  return all;
}

// Page 3 is the last one, so it runs from its first line to the end of the text, form feed
// included.
std::string PageThree() { return WholeDocument().substr(WholeDocument().find("P3 L1\r")); }

INSTANTIATE_TEST_SUITE_P(Replies, ViewerPrint,
                         ::testing::Values(Reply{"p", kEnter, PageThree()}, Reply{"P", kEsc, ""},
                                           Reply{"c", kEnter, WholeDocument()}, Reply{"", kEnter, ""},
                                           Reply{"x", kEnter, ""}));

// The print dialog from the main menu.
struct Dialog : ::testing::Test {
  tl::TestingPlatform platform;
  // The margin given here becomes the default of the dialog's margin field. The fields come in the
  // order output name, the one showing I, left margin, first page, last page, and the tests must
  // queue their entries in that order.
  void Open(int pages = 4, int margin = 1, int lines = 2) {
    tlb::Options options = PrintOptions(lines);
    options.margin = margin;
    tltest::Install(platform, tltest::NumberedPages(pages, lines), options);
    platform.Keys({'2'});
  }
  // Overwrites a field's text from its start, then ends it.
  void Field(const std::string& text, tl::KeyCode ending = kEnter) {
    // Empty text leaves the default of the field as it is.
    platform.Type(text);
    platform.Keys({ending});
  }
};

TEST_F(Dialog, DefaultsLayoutAndAPrintedRange) {
  Open(4, 7);
  platform.Check([&] {
    EXPECT_EQ(platform.Text(7, 33, 14), "Print Document");
    EXPECT_EQ(platform.Text(10, 20, 20), "Device or File Name:");
    EXPECT_EQ(platform.Text(10, 41, 18), "PRN               ");
    EXPECT_TRUE(platform.SpanHasAttr(10, 41, 18, 0x7F));
    EXPECT_EQ(platform.CharAt(8, 16), 0xB3);  // the outer side runs through the rule
    EXPECT_EQ(platform.CharAt(8, 17), 0xC4);
    EXPECT_EQ(platform.CursorRow(), 10);
    EXPECT_EQ(platform.CursorColumn(), 41);
  });
  // Each field shows its default when its turn comes.
  auto expectField = [&](int row, int column, const std::string& text) {
    // Row, column and text are captured by value because the check runs later, inside tltest::Run,
    // when the arguments of this call are gone.
    platform.Check([&, row, column, text] {
      EXPECT_EQ(platform.Text(row, column, static_cast<int>(text.size())), text);
      EXPECT_TRUE(platform.SpanHasAttr(row, column, static_cast<int>(text.size()), 0x7F));
      EXPECT_EQ(platform.CursorRow(), row);
      EXPECT_EQ(platform.CursorColumn(), column);
    });
  };
  Field("out.txt");
  expectField(12, 49, "I");
  Field("a");
  expectField(14, 33, "7 ");
  Field("3");
  expectField(17, 32, "1   ");
  Field("2");
  expectField(19, 31, "4   ");
  Field("3");
  platform.Check([&] { EXPECT_EQ(platform.Text(25, 2, 43), "Press a key to start printing,  Esc to Quit"); });
  platform.Keys({'x'});
  platform.Check([&] { EXPECT_EQ(platform.Text(19, 29, 16), "Enter Selection:"); });
  tltest::Run(platform);
  // Margin 3 gives two blanks before each line, and only pages 2 and 3 were asked for.
  EXPECT_EQ(Output(platform), "  P2 L1\r\n  P2 L2\r\n\f  P3 L1\r\n  P3 L2\r\n\f");
}

TEST(DialogEsc, InAFieldChangesNothing) {
  // Esc in the margin field, or in the one after it: the next F2 in the
  // viewer prints with the settings from before the dialog.
  for (int escField : {3, 4}) {
    tl::TestingPlatform platform;
    tlb::Options options = PrintOptions(30);
    options.margin = 2;
    tltest::Install(platform, tltest::NumberedPages(4, 30), options);
    platform.Keys({'2'});
    const auto field = [&](const std::string& text, tl::KeyCode ending) {
      platform.Type(text);
      platform.Keys({ending});
    };
    field("out.txt", kEnter);
    field("a", kEnter);
    if (escField == 3) {
      field("5", kEsc);
    } else {
      field("5", kEnter);
      field("2", kEsc);
    }
    platform.Keys({'1', kF2});
    platform.Type("p");
    platform.Keys({kEnter, 'x'});
    tltest::Run(platform);
    EXPECT_EQ(Output(platform), "<none>");
    EXPECT_EQ(Output(platform, "PRN").substr(0, 16), " P1 L1\r\n P1 L2\r\n") << "Esc in field " << escField;
  }
}

TEST_F(Dialog, UnchangedMarginStaysAndPageFieldsHoldFourDigits) {
  Open(1234, 4);
  Field("out.txt");
  Field("");
  Field("");
  Field("");
  // Four fields have been passed, so this is the default of the last page, shown with all its
  // digits.
  platform.Check([&] { EXPECT_EQ(platform.Text(19, 31, 5), "1234 "); });
  Field("", kEsc);
  // Opens the dialog a second time after the Esc, to see that passing the margin field without
  // typing has left the 4 in place.
  platform.Keys({'2'});
  Field("");
  Field("");
  platform.Check([&] { EXPECT_EQ(platform.Text(14, 33, 2), "4 "); });
  tltest::Run(platform);
}

TEST_F(Dialog, TheDefaultsPrintEveryPage) {
  Open(1234);
  // Only the name is typed. The four empty entries accept I, margin 1, first page 1 and last page
  // 1234.
  for (int i = 0; i < 5; ++i) Field(i == 0 ? "out.txt" : "");
  platform.Keys({'x'});
  platform.Check([&] { EXPECT_EQ(platform.Text(19, 29, 16), "Enter Selection:"); });
  tltest::Run(platform);
  EXPECT_EQ(Output(platform), Pages(1, 1234));
}

// Typing over a default replaces all of it; a cursor key first edits it.
TEST_F(Dialog, TypingOverADefaultReplacesIt) {
  Open(48);
  Field("out.txt");
  Field("");
  Field("");
  Field("3");
  platform.Type("3");  // last page 48 becomes 3, not 38
  platform.Keys({kEnter});
  platform.Check([&] { EXPECT_EQ(platform.Text(25, 2, 43), "Press a key to start printing,  Esc to Quit"); });
  platform.Keys({'x'});
  platform.Check([&] { EXPECT_EQ(platform.Text(19, 29, 16), "Enter Selection:"); });
  tltest::Run(platform);
  EXPECT_EQ(Output(platform), Pages(3, 3));
}

TEST_F(Dialog, AnInvalidRangeSaysSoAfterThePrompt) {
  Open(4);
  Field("out.txt");
  Field("");
  Field("");
  Field("5");
  Field("3");
  // The page fields accept 5 and 3 as they are; the range is refused only after this key has
  // answered the prompt to start.
  platform.Keys({'x'});
  platform.Check([&] {
    EXPECT_EQ(platform.RowText(25), Row(" Invalid page range.  Nothing printed.  Press Return."));
    EXPECT_EQ(platform.Beeps(), 1);
  });
  platform.Keys({kEnter});
  platform.Check([&] { EXPECT_EQ(platform.Text(19, 29, 16), "Enter Selection:"); });
  tltest::Run(platform);
  EXPECT_EQ(Output(platform), "<none>");
}

// Esc typed during the last write of a job from the menu stops it and
// goes no further: the menu stays.
TEST_F(Dialog, EscDuringTheLastWriteDoesNotReachTheMenu) {
  Open(4);
  tl::TestingPlatform::Faults faults;
  faults.onWrite = [&](int write) -> int32_t {
    // Four pages of three writes make 12, so this is the last form feed. The -1 lets it go out
    // whole, which is why the output is complete although Esc was typed.
    if (write == 12) platform.Typeahead({kEsc});
    return -1;
  };
  platform.SetFaults("out.txt", faults);
  for (int i = 0; i < 5; ++i) Field(i == 0 ? "out.txt" : "");
  platform.Keys({'x'});
  // An Esc left unread by the job would be the next key the menu gets; here the menu must still be
  // waiting for a selection.
  platform.Check([&] { EXPECT_EQ(platform.Text(19, 29, 16), "Enter Selection:"); });
  tltest::Run(platform);
  EXPECT_EQ(Output(platform), Pages(1, 4));
}

}  // namespace

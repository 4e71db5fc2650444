// The document builder: turns UTF-8 text into pages of code page 437
// lines, stores them in the compact line form and appends them, with the
// page table and the 116-byte trailer, to a copy of the viewer program.
// It also reads such a program file back (for --info and --extract).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cp437.h"
#include "document/trailer.h"

namespace tlb {

using tl::DocTrailer;
using tl::PageRecord;

// The builder wraps text lines longer than this; the viewer pans over
// lines of up to this many characters.
inline constexpr int kWrapColumn = 135;
// A stored line is at most this many bytes (its length is one byte).
inline constexpr int kMaxStoredLine = 255;
inline constexpr int kTitleLength = 39;
inline constexpr int kShortTitleLength = 35;
inline constexpr int kFileNameLength = 12;

struct Options {
  std::string title;       // code page 437, at most 39 bytes; blank padded
  std::string shortTitle;  // at most 35
  std::string fileName;    // at most 12; written as given (blank padded)
  int linesPerPage = 59;
  bool separator = true;   // a separator line follows every page
  bool print = false, popup = false, skipMenu = false;  // flags, 0xFFFF when on
  int margin = 1;          // default left margin for printing
  uint16_t monoAttr = 0x0F, colourAttr = 0x1F, backdropAttr = 0x71;
};

// One page: its lines as code page 437 bytes, each at most 154 characters
// and at most 255 bytes once encoded. A page holds at most linesPerPage
// lines; the viewer fills a shorter page out with empty lines.
using Page = std::vector<std::string>;

// The stored form of one line, chosen greedily item by item: runs of
// spaces become a space run (FF n) or space pairs (80|b) by whichever is
// shorter, a space before a byte 00-7B becomes one space-pair byte, runs
// of four or more of a plain character (two or more of a byte 80-FF)
// become a character run (FD n x), other bytes 80-FF are escaped (FC b).
// tl::DecodeLine gives `cp437` back exactly when it is at most 154 bytes.
// The result may exceed 255 bytes (135 bytes of 80-FF need up to 270);
// callers that store it check that.
std::string EncodeLine(std::string_view cp437);

// Writes the document part of a program file as it goes: each page's
// length table and stored lines as the page comes, then the page table and
// the trailer, all to a sink. Positions count from the start of the file,
// whose first `executableSize` bytes (the viewer) come before the pages.
class DocumentWriter {
 public:
  using Sink = std::function<void(std::string_view bytes)>;
  DocumentWriter(const Options& options, uint64_t executableSize, Sink sink);

  // One page: its lines and their stored forms (EncodeLine). Throws
  // std::invalid_argument for a page that cannot be stored: more lines than
  // linesPerPage, a line over 154 characters or over 255 stored bytes, the
  // 8191st page, or one that outgrows 32-bit positions.
  void AddPage(const Page& lines, const std::vector<std::string>& stored);
  size_t Pages() const { return records_.size(); }
  // The page table and the trailer, with the options as they stand now
  // (titles may be known only at the end). Throws as MakeTrailer does.
  void Finish(const Options& options);

 private:
  int linesPerPage_;
  uint64_t position_;  // of the next byte, 1-based
  Sink sink_;
  std::vector<PageRecord> records_;
  std::string lengths_;
};

// The complete program file: the executable bytes, then the page data,
// the page table and the trailer, as DocumentWriter writes them; positions
// are 1-based from the start of the file, page 1 at executable size + 1.
// Throws std::invalid_argument
// for input that cannot be stored: no pages or more than 8190, a page with
// more than linesPerPage lines, a line over 154 characters or over 255
// stored bytes, a title, short title or file name too long, linesPerPage
// outside 1..32767, or a file that outgrows 32-bit positions.
std::vector<uint8_t> AttachDocument(std::span<const uint8_t> executable,
                                    const std::vector<Page>& pages, const Options& options);

// The trailer of a document of `pageCount` pages whose page table starts
// at `indexPosition`. Throws std::invalid_argument as AttachDocument does
// for a page count, line count, margin, text field or size out of range.
DocTrailer MakeTrailer(const Options& options, size_t pageCount, uint64_t indexPosition);

// UTF-8 text to pages of code page 437 lines.
// - A line feed ends a line (a CR before it is dropped). A form feed ends
//   the line before it, if any, and the page; a line end right after a
//   form feed belongs to it, so a form feed on a line of its own is just a
//   page break. A form feed at the very end of the text adds no page.
// - A page also ends after every linesPerPage lines.
// - Tabs expand to the next multiple of 8 columns.
// - Lines longer than 135 characters wrap, at the last blank in the second
//   half of the line where there is one. With a `wrapColumn` below 135,
//   lines wider than it wrap at the last blank in the second half of that
//   width; a line without one stays whole when it fits in 135.
// - An input that starts with a UTF-16 byte-order mark (FF FE or FE FF)
//   is UTF-16 of that byte order; any other is UTF-8 (a UTF-8 byte-order
//   mark is dropped). So do lines whose stored form
//   would exceed 255 bytes (many characters 80-FF): they wrap at the
//   longest start that fits.
// - Characters map to code page 437 by the graphic table
//   (UnicodeToCp437), then by iconv transliteration, else become '?'.
//   Other control characters keep their byte value.
// Warnings, each naming the 1-based input line ("line 12: ..."), are
// appended to `warnings` for wrapped lines, unmappable characters,
// control characters and invalid UTF-8. Empty text gives one empty page.
std::vector<Page> PaginateText(std::string_view utf8, int linesPerPage,
                               std::vector<std::string>& warnings, int wrapColumn = kWrapColumn);

// PaginateText as a stream, for inputs of any size: the text comes in
// parts cut anywhere (even inside a character), each finished page is
// handed to `onPage` with the stored form of each of its lines, encoded
// once, and only the page being filled is kept. Several inputs can follow
// one another: each starts on a new line, and its warnings count lines
// from 1 again. PaginateText(text) gives the pages that Feed(text),
// EndInput(), Finish() hand over.
class TextPaginator {
 public:
  using PageSink = std::function<void(const Page& lines, const std::vector<std::string>& stored)>;
  using WarningSink = std::function<void(const std::string& warning)>;

  TextPaginator(int linesPerPage, PageSink onPage, WarningSink onWarning,
                int wrapColumn = kWrapColumn);
  ~TextPaginator();
  TextPaginator(const TextPaginator&) = delete;
  TextPaginator& operator=(const TextPaginator&) = delete;

  void Feed(std::string_view utf8);
  // Ends the current input: an unfinished last line ends here.
  void EndInput();
  // Ends the text: the last page goes out (an empty text gives one empty page).
  void Finish();

  // The first input line that holds more than blanks, without leading and
  // trailing blanks, in code page 437 (at most 135 characters).
  const std::optional<std::string>& FirstTextLine() const;
  // Whether the input so far looks like binary data rather than text: ten
  // such lines, or more than one byte in sixteen invalid UTF-8 or NUL.
  bool LooksBinary() const;
  // The input line (counted from 1 in its input) of the first NUL byte
  // read, or 0 when there has been none.
  long FirstNulLine() const;
  // Whether an input so far was UTF-16.
  bool SawUtf16() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Pages back to UTF-8: every line ends with a line feed, and a form feed
// with its own line feed stands between two pages. PaginateText of the
// result gives the pages back (with the same linesPerPage), except that a
// last page without lines is lost.
std::string ExtractText(const std::vector<Page>& pages);

// Reads the trailer, the page table and the pages (lineCount decoded lines
// each) of a program file. Returns false with a one-line message in
// `error` when the file holds no document or its document is damaged;
// `trailer` is filled as soon as it has been found.
bool ReadDocument(std::span<const uint8_t> file, DocTrailer& trailer,
                  std::vector<PageRecord>& records, std::vector<Page>& pages,
                  std::string& error);

// Reads `into.size()` bytes of a file at `offset`; false when they cannot
// all be read.
using ReadAt = std::function<bool(uint64_t offset, std::span<uint8_t> into)>;

// The trailer and the page table of a program file of `size` bytes, with
// every page record checked to lie in the file: ReadDocument without the
// pages, reading no more than the trailer and the table.
bool ReadDocumentIndex(uint64_t size, const ReadAt& readAt, DocTrailer& trailer,
                       std::vector<PageRecord>& records, std::string& error);

// The lines of one page from its stored bytes (`record.storedLength` of
// them), checked as ReadDocument checks them.
bool DecodePage(std::string_view bytes, size_t pageNumber, const PageRecord& record,
                int linesPerPage, Page& page, std::string& error);

// UTF-8 to code page 437 by the rules of PaginateText (no tabs, no line
// structure); `unmapped` counts the characters that became '?'.
std::string Utf8ToCp437(std::string_view utf8, int& unmapped);

}  // namespace tlb

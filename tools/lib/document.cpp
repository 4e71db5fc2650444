// The appended document: page data, page table and trailer behind the
// executable part of the program file.
#include <algorithm>
#include <stdexcept>

#include "builder.h"
#include "document/codec.h"
#include "document/stored_page.h"

namespace tlb {
namespace {

// Fills a fixed-width text field: shorter text is padded with spaces on the right and gets no
// terminator, and text longer than N is refused rather than cut. `what` opens the error message.
template <size_t N>
void PutText(std::array<uint8_t, N>& field, std::string_view text, const char* what) {
  if (text.size() > N) {
    throw std::invalid_argument(std::string(what) + " is " + std::to_string(text.size()) +
                                " characters long; at most " + std::to_string(N) + " fit");
  }
  field.fill(' ');
  std::copy(text.begin(), text.end(), field.begin());
}

// On is stored as -1, all 16 bits set, and off as 0.
int16_t Flag(bool on) { return on ? int16_t{-1} : int16_t{0}; }

}  // namespace

// Checks every range before the narrowing casts below, so a value that does not fit ends in
// std::invalid_argument instead of being stored truncated. indexPosition counts from 1, like all
// positions in the document.
DocTrailer MakeTrailer(const Options& options, size_t pageCount, uint64_t indexPosition) {
  if (pageCount < 1) throw std::invalid_argument("the document has no pages");
  if (pageCount > static_cast<size_t>(tl::kMaxPages)) {
    throw std::invalid_argument("the document has " + std::to_string(pageCount) +
                                " pages; at most " + std::to_string(tl::kMaxPages) + " fit");
  }
  if (options.linesPerPage < 1 || options.linesPerPage > 32767) {
    throw std::invalid_argument("lines per page must be 1 to 32767, not " +
                                std::to_string(options.linesPerPage));
  }
  if (options.margin < -32768 || options.margin > 32767) {
    throw std::invalid_argument("the margin does not fit in 16 bits");
  }
  // The sum is done in 64 bits, so it cannot wrap before the comparison. As indexPosition is
  // one-based, the sum is one more than the size of the finished file.
  if (indexPosition + tl::kPageRecordSize * pageCount + tl::kTrailerSize > UINT32_MAX) {
    throw std::invalid_argument("the file outgrows 32-bit positions");
  }
  tl::DocTrailer trailer;
  trailer.magic = tl::kTrailerMagic;
  PutText(trailer.fileName, options.fileName, "the file name");
  PutText(trailer.title, options.title, "the title");
  PutText(trailer.shortTitle, options.shortTitle, "the short title");
  trailer.pageCount = static_cast<int16_t>(pageCount);
  trailer.linesPerPage = static_cast<int16_t>(options.linesPerPage);
  trailer.defaultMargin = static_cast<int16_t>(options.margin);
  trailer.monoAttr = options.monoAttr;
  trailer.colourAttr = options.colourAttr;
  trailer.backdropAttr = options.backdropAttr;
  trailer.skipMenu = Flag(options.skipMenu);
  trailer.printEnabled = Flag(options.print);
  trailer.residentEnabled = Flag(options.popup);
  trailer.pageSeparator = Flag(options.separator);
  trailer.indexPosition = static_cast<uint32_t>(indexPosition);
  return trailer;
}

// position_ is the one-based file position of the next byte to be written. Behind an executable of
// 1000 bytes the first page starts at position 1001. The sink receives only what follows the
// executable.
DocumentWriter::DocumentWriter(const Options& options, uint64_t executableSize, Sink sink)
    : linesPerPage_(options.linesPerPage), position_(executableSize + 1), sink_(std::move(sink)) {}

// Writes one page as a length byte per line followed by the stored lines themselves. All checks
// come before the record is added and the sink is called, so a refused page leaves the output, the
// records and the position as they were. Two lines stored in 5 and 0 bytes take 2 + 5 = 7 bytes; a
// page at position 1001 is then followed by one at 1008.
void DocumentWriter::AddPage(const Page& lines, const std::vector<std::string>& stored) {
  const std::string where = "page " + std::to_string(records_.size() + 1);
  if (records_.size() >= static_cast<size_t>(tl::kMaxPages)) {
    throw std::invalid_argument("the document has more than " + std::to_string(tl::kMaxPages) + " pages");
  }
  if (lines.size() > static_cast<size_t>(linesPerPage_)) {
    throw std::invalid_argument(where + " has " + std::to_string(lines.size()) + " lines, more than the " +
                                std::to_string(linesPerPage_) + " lines per page");
  }
  if (stored.size() != lines.size()) throw std::invalid_argument(where + ": a line without its stored form");
  // A page refused halfway through the loop leaves its lengths behind, so the buffer is emptied
  // here and not after use.
  lengths_.clear();
  size_t storedLength = lines.size();
  for (size_t l = 0; l < lines.size(); ++l) {
    // This must come before the check of the stored form: AttachDocument passes an empty stored
    // form for a line that is too long, and that would pass the next check.
    if (lines[l].size() > static_cast<size_t>(tl::kMaxDecodedLine)) {
      throw std::invalid_argument(where + " line " + std::to_string(l + 1) + " has " +
                                  std::to_string(lines[l].size()) + " characters; at most " +
                                  std::to_string(tl::kMaxDecodedLine) + " fit");
    }
    if (stored[l].size() > static_cast<size_t>(kMaxStoredLine)) {
      throw std::invalid_argument(where + " line " + std::to_string(l + 1) + " needs " +
                                  std::to_string(stored[l].size()) + " stored bytes; at most " +
                                  std::to_string(kMaxStoredLine) + " fit");
    }
    lengths_ += static_cast<char>(stored[l].size());
    storedLength += stored[l].size();  // at most 255 * 256
  }
  if (position_ + storedLength > UINT32_MAX) throw std::invalid_argument("the file outgrows 32-bit positions");
  records_.push_back(PageRecord{static_cast<uint32_t>(position_), static_cast<uint16_t>(storedLength),
                                static_cast<uint16_t>(lines.size())});
  // The lengths go first because DecodePage needs them to find where each line begins.
  sink_(lengths_);
  for (const std::string& line : stored) sink_(line);
  position_ += storedLength;
}

// Call once, after the last page: the table goes right behind the page data, at position_, and the
// reader finds the trailer by counting back from the end of the file. The trailer is made first,
// so a refusal (no pages, for example) is thrown before any of the table reaches the sink. The
// options should carry the same lines per page as those given to the constructor, since pages were
// checked against that value and readers check against the trailer's.
void DocumentWriter::Finish(const Options& options) {
  const tl::DocTrailer trailer = MakeTrailer(options, records_.size(), position_);
  std::string table;
  table.reserve(records_.size() * tl::kPageRecordSize);
  for (const tl::PageRecord& record : records_) {
    std::array<uint8_t, tl::kPageRecordSize> bytes;
    tl::SerializePageRecord(record, bytes);
    table.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  sink_(table);
  std::array<uint8_t, tl::kTrailerSize> bytes;
  tl::SerializeTrailer(trailer, bytes);
  sink_(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<uint8_t> AttachDocument(std::span<const uint8_t> executable,
                                    const std::vector<Page>& pages, const Options& options) {
  // The table's position is not known yet, so 1 is passed and the result dropped; Finish repeats
  // the size check with the real position.
  MakeTrailer(options, pages.size(), 1);  // refuses what cannot be stored before any work

  std::vector<uint8_t> file(executable.begin(), executable.end());
  // The sink holds a reference to `file`, which already contains the executable, so each write
  // lands behind it.
  DocumentWriter writer(options, executable.size(), [&file](std::string_view bytes) {
    file.insert(file.end(), bytes.begin(), bytes.end());
  });
  std::vector<std::string> stored;
  for (const Page& page : pages) {
    stored.clear();
    // A line too long to encode is refused by the writer before its
    // stored form is looked at.
    for (const std::string& line : page) {
      // The empty string keeps `stored` as long as `page`; with an entry missing, the writer would
      // complain about the count and not about the long line.
      stored.push_back(line.size() > static_cast<size_t>(tl::kMaxDecodedLine) ? std::string() : EncodeLine(line));
    }
    writer.AddPage(page, stored);
  }
  writer.Finish(options);
  return file;
}

// Works from the end of the file backwards: the trailer gives the place of the page table, and the
// table that of the pages, whose data is not read here. On failure `error` says why, and `records`
// may hold the pages accepted so far.
bool ReadDocumentIndex(uint64_t size, const ReadAt& readAt, DocTrailer& trailer,
                       std::vector<PageRecord>& records, std::string& error) {
  records.clear();
  trailer = DocTrailer{};
  if (size < static_cast<uint64_t>(tl::kTrailerSize)) {
    error = "the file is too short to hold a document (" + std::to_string(size) + " bytes)";
    return false;
  }
  const uint64_t trailerOffset = size - tl::kTrailerSize;
  std::array<uint8_t, tl::kTrailerSize> trailerBytes;
  if (!readAt(trailerOffset, trailerBytes)) {
    error = "its trailer cannot be read";
    return false;
  }
  DocTrailer t = tl::ParseTrailer(trailerBytes);
  if (t.magic != tl::kTrailerMagic) {
    error = "no document attached (the trailer does not start with EE FF)";
    return false;
  }
  // Handed out only once the magic matches, so without a document the caller keeps a default
  // trailer, while later errors leave the one that was read.
  trailer = t;
  if (t.pageCount < 1 || t.pageCount > tl::kMaxPages) {
    error = "the trailer gives " + std::to_string(t.pageCount) + " pages; 1 to " +
            std::to_string(tl::kMaxPages) + " are possible";
    return false;
  }
  if (t.linesPerPage < 1) {
    error = "the trailer gives " + std::to_string(t.linesPerPage) + " lines per page";
    return false;
  }
  const uint64_t tableSize = static_cast<uint64_t>(tl::kPageRecordSize) * t.pageCount;
  // Position 0 has to be excluded first, as subtracting 1 from it would wrap around. The table may
  // end exactly where the trailer starts.
  if (t.indexPosition < 1 || t.indexPosition - 1 + tableSize > trailerOffset) {
    error = "the page table at position " + std::to_string(t.indexPosition) +
            " does not lie before the trailer";
    return false;
  }
  std::vector<uint8_t> table(tableSize);
  if (!readAt(t.indexPosition - 1, table)) {
    error = "its page table cannot be read";
    return false;
  }
  for (int p = 0; p < t.pageCount; ++p) {
    const PageRecord r = tl::ParsePageRecord(
        std::span<const uint8_t>(table).subspan(static_cast<size_t>(p) * tl::kPageRecordSize)
            .first<tl::kPageRecordSize>());
    const std::string where = "page " + std::to_string(p + 1);
    // A page at position 1001 with 7 bytes occupies offsets 1000 to 1006, so the file needs at
    // least 1007 bytes. The length is widened to 64 bits to keep the sum from wrapping.
    if (r.position < 1 || r.position - 1 + static_cast<uint64_t>(r.storedLength) > size) {
      error = where + " at position " + std::to_string(r.position) + " with " +
              std::to_string(r.storedLength) + " bytes lies outside the file";
      return false;
    }
    if (r.lineCount > t.linesPerPage) {
      error = where + " stores " + std::to_string(r.lineCount) + " lines, more than the " +
              std::to_string(t.linesPerPage) + " lines per page";
      return false;
    }
    // Even an empty line costs its length byte, so a page can never have more lines than bytes.
    // DecodePage relies on this when it reads the length bytes.
    if (r.lineCount > r.storedLength) {
      error = where + " stores " + std::to_string(r.lineCount) + " lines in only " +
              std::to_string(r.storedLength) + " bytes";
      return false;
    }
    records.push_back(r);
  }
  return true;
}

// `bytes` must begin at the page's first byte, and `r` should have passed the checks of
// ReadDocumentIndex. pageNumber counts from 1 and serves only the messages. On failure `page`
// keeps the lines decoded before the damaged one.
bool DecodePage(std::string_view bytes, size_t pageNumber, const PageRecord& r, int linesPerPage,
                Page& page, std::string& error) {
  page.clear();
  const std::string where = "page " + std::to_string(pageNumber);
  if (bytes.size() < r.storedLength) {
    error = where + " is cut off";
    return false;
  }
  tl::StoredPageCutter cut(r.storedLength, r.lineCount, linesPerPage);
  for (int32_t l = 0; l < cut.Lines(); ++l) {
    // char may be signed; without the cast a length of 200 could be read as -56.
    const uint8_t n = static_cast<uint8_t>(bytes[static_cast<size_t>(l)]);
    const tl::StoredLine line = cut.Next(n);
    // With 7 stored bytes and 2 lines, 5 bytes remain for text, so lengths of 4 and 3 are refused
    // here.
    if (line.length != n) {
      error = where + ": its line lengths add up to more than its " +
              std::to_string(r.storedLength) + " stored bytes";
      return false;
    }
    const std::string_view stored = bytes.substr(line.offset, line.length);
    // A null result means the line can be decoded. The check has to precede DecodeLine, whose
    // result is used without any test for errors.
    if (const char* why = tl::CheckStoredLine(stored)) {
      error = where + " line " + std::to_string(l + 1) + " is damaged: " + why;
      return false;
    }
    page.push_back(tl::DecodeLine(stored));
  }
  return true;
}

// Reads a whole document from memory. It stops at the first bad page, leaving the trailer, the
// records and the pages before it filled in.
bool ReadDocument(std::span<const uint8_t> file, DocTrailer& trailer,
                  std::vector<PageRecord>& records, std::vector<Page>& pages,
                  std::string& error) {
  pages.clear();
  const ReadAt readAt = [&](uint64_t offset, std::span<uint8_t> into) {
    // Comparing with the remaining size avoids a sum that could overflow: in a file of 100 bytes,
    // 20 bytes at offset 90 are refused because only 10 remain.
    if (offset > file.size() || into.size() > file.size() - offset) return false;
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
    return true;
  };
  if (!ReadDocumentIndex(file.size(), readAt, trailer, records, error)) return false;
  for (size_t p = 0; p < records.size(); ++p) {
    const PageRecord& r = records[p];
    // No bounds check is needed here, as ReadDocumentIndex has accepted only records that lie
    // inside the file. Positions count from 1, hence the subtraction.
    std::string_view bytes(reinterpret_cast<const char*>(file.data()) + (r.position - 1),
                           r.storedLength);
    Page page;
    if (!DecodePage(bytes, p + 1, r, trailer.linesPerPage, page, error)) return false;
    pages.push_back(std::move(page));
  }
  return true;
}

}  // namespace tlb

#include "document/stored_search.h"

#include <algorithm>

#include "document/codec.h"
#include "document/stored_page.h"

namespace tl {

int16_t StoredPageSearch::FindInLine(const uint8_t* data, size_t at, size_t end) const {
  char text[kDecodeBufferSize];
  const size_t length = DecodeLineTo(std::string_view(reinterpret_cast<const char*>(data) + at, end - at), text);
  return FindFolded(std::string_view(text, length), needle_);
}

StoredPageSearch::Result StoredPageSearch::Find(Document& document, int16_t page, int32_t from, int16_t most) {
  Result result;
  int16_t last = page;
  std::string_view bytes = MappedPagesView(document, reader_, page, most, kRunBytes, last);
  if (bytes.empty()) {
    bytes = ReadPageView(document, reader_, page);
    last = page;
  }
  result.lastPage = last;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  const int32_t linesPerPage = document.trailer.linesPerPage;

  // Page q lies at [pageStart, pageEnd) of the bytes, the pages of a run
  // one after another; its lines are cut from its length table only once
  // the scan stops in it. Line i of it lies at [lineStart, lineEnd).
  int16_t q = page;
  PageRecord record = PageRecordOf(document, q);
  size_t pageStart = 0;
  size_t pageEnd = std::min<size_t>(record.storedLength, size);
  int32_t first = from;  // the first line of q searched
  StoredPageCutter cut(0, 0, 0);
  bool cutting = false;
  int32_t i = 0, lines = 0;
  size_t lineStart = 0, lineEnd = 0;
  const auto startCutting = [&] {
    cut = StoredPageCutter(static_cast<uint32_t>(pageEnd - pageStart), record.lineCount, linesPerPage);
    lines = cut.Lines();
    for (i = 1; i < first && i <= lines; ++i) cut.Next(data[pageStart + static_cast<size_t>(i) - 1]);
    i = std::min(first, lines + 1) - 1;
    cutting = true;
  };
  // To the next line of q; false when q has no more.
  const auto nextLine = [&] {
    if (++i > lines) return false;
    const StoredLine line = cut.Next(data[pageStart + static_cast<size_t>(i) - 1]);
    lineStart = pageStart + line.offset;
    lineEnd = lineStart + line.length;
    return true;
  };
  const auto nextPage = [&] {
    ++q;
    record = PageRecordOf(document, q);
    pageStart = pageEnd;
    pageEnd = std::min<size_t>(pageStart + record.storedLength, size);
    first = 1;
    cutting = false;
  };
  const auto hit = [&](int16_t column) {
    result.hitPage = q;
    result.hitIndex = i;
    result.hitColumn = column;
    return result;
  };

  if (pattern_.everyLine) {
    for (;;) {
      startCutting();
      while (nextLine()) {
        if (lineEnd > lineStart) {
          if (const int16_t column = FindInLine(data, lineStart, lineEnd)) return hit(column);
        }
      }
      if (q >= last) return result;
      nextPage();
    }
  }
  size_t pos = 0;
  while (pos < size) {
    const size_t k = NextStoredCandidate(pattern_, data, pos, size);
    if (k >= size) break;
    while (k >= pageEnd && q < last) nextPage();
    if (k >= pageEnd) break;
    if (!cutting) {
      startCutting();
      if (!nextLine()) {
        pos = pageEnd;
        continue;
      }
    }
    bool inPage = true;
    while (lineEnd <= k && (inPage = nextLine())) {
    }
    if (!inPage) {
      // Past the last line of q: its length table named no more.
      pos = pageEnd;
      continue;
    }
    if (k < lineStart) {
      // In a length table, or in a line before the first one searched.
      pos = lineStart;
      continue;
    }
    if (ForcesExpansion(pattern_, data, k, lineEnd) || StoredStretchAt(pattern_, data, k, lineEnd)) {
      if (const int16_t column = FindInLine(data, lineStart, lineEnd)) return hit(column);
      pos = lineEnd;
    } else {
      pos = k + 1;
    }
  }
  return result;
}

}  // namespace tl

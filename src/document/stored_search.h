// Finding a text in the stored pages of the document, many pages at a
// time: where the file is mapped into memory and pages lie one after
// another in it, one scan runs over all their bytes, length tables
// included, and only a place that the scan stops at is looked up in its
// page's length table. Only lines whose stored form may hold the text are
// expanded.
#pragma once

#include <cstdint>
#include <string_view>

#include "document/document.h"
#include "document/stored_scan.h"

namespace tl {

class StoredPageSearch {
 public:
  // `upper`: the text, in upper case; `reader` reads or maps the pages.
  StoredPageSearch(std::string_view upper, PageBlockReader& reader)
      : needle_(MakeFoldedNeedle(upper)), pattern_(MakeStoredPattern(upper)), reader_(reader) {}

  // Bytes scanned at most between two looks at the keyboard.
  static constexpr uint32_t kRunBytes = 256 * 1024;

  struct Result {
    int16_t lastPage = 0;  // the last page searched
    int16_t hitPage = 0;   // 0: no hit
    int32_t hitIndex = 0;  // the hit's line in its page (1-based)
    int16_t hitColumn = 0;
  };
  // Searches page `page` from its line `from` on (none when `from` lies
  // past its lines), then as many of the pages after it, up to `most`, as
  // form one run in the mapped file; without a mapping, the one page.
  Result Find(Document& document, int16_t page, int32_t from, int16_t most);

 private:
  int16_t FindInLine(const uint8_t* data, size_t at, size_t end) const;

  FoldedNeedle needle_;
  StoredPattern pattern_;
  PageBlockReader& reader_;
};

}  // namespace tl

/*
 * Clamps a page's counts so the length table stays within its bytes.
 */
#include "document/stored_page.h"

namespace tl {

StoredPageCutter::StoredPageCutter(uint32_t pageSize, int32_t lineCount, int32_t linesPerPage)
    : size_(pageSize) {
  const uint32_t count = lineCount > 0 ? static_cast<uint32_t>(lineCount) : 0;
  // With 10 page bytes and 25 lines, the table takes all 10, so each line is empty.
  table_ = count < pageSize ? count : pageSize;
  const int32_t shown = linesPerPage > 0 ? linesPerPage : 0;
  lines_ = static_cast<int32_t>(table_) < shown ? static_cast<int32_t>(table_) : shown;
  cursor_ = table_;
}

}  // namespace tl

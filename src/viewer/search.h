// Finding a text in the document, the letters a to z without regard to
// case, from the current line to the end.
#pragma once

#include <cstdint>
#include <string>

namespace tl {

struct View;

struct SearchState {
  std::string searchText;
  int32_t resumeLine = 0;
  int16_t hitColumn = 0;
  int16_t searchState = 0;
};

void StartSearch(View& view);
void RunSearch(View& view);
void ShowSearchHit(View& view);

}  // namespace tl

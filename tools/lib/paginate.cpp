// UTF-8 text to pages of code page 437 lines, and back.
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "builder.h"

namespace tlb {
namespace {

constexpr char32_t kBad = 0xFFFFFFFF;

// Decodes one UTF-8 sequence at s[i], advancing i. Returns kBad (and
// skips one byte) for an invalid, overlong or cut-off sequence, a
// surrogate or a value above U+10FFFF.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra;
  char32_t c;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, c = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kBad;
  }
  if (i + extra >= s.size()) {
    ++i;
    return kBad;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kBad;
    }
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return kBad;
  }
  i += extra + 1;
  return c;
}

std::string CodePointName(char32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
  return buffer;
}

// Maps characters that code page 437 lacks through iconv's
// transliteration (é stays é, but ’ becomes ' and € becomes EUR). The
// results are kept, since a text tends to repeat the same few.
class Transliterator {
 public:
  Transliterator() : cd_(iconv_open("CP437//TRANSLIT", "UTF-8")) {}
  ~Transliterator() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Transliterator(const Transliterator&) = delete;
  Transliterator& operator=(const Transliterator&) = delete;

  // The code page 437 bytes for `c`, or nothing.
  std::optional<std::string> Map(char32_t c) {
    auto found = cache_.find(c);
    if (found != cache_.end()) return found->second;
    std::optional<std::string> result = Convert(c);
    cache_.emplace(c, result);
    return result;
  }

 private:
  std::optional<std::string> Convert(char32_t c) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string in;
    AppendUtf8(in, c);
    char outBuffer[32];
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = outBuffer;
    size_t outLeft = sizeof outBuffer;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    size_t rc = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
    if (rc != static_cast<size_t>(-1)) iconv(cd_, nullptr, nullptr, &outPtr, &outLeft);
    if (rc == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
    std::string out(outBuffer, static_cast<size_t>(outPtr - outBuffer));
    // glibc writes '?' for characters it has no transliteration for.
    if (out.empty() || out == "?") return std::nullopt;
    return out;
  }

  iconv_t cd_;
  std::map<char32_t, std::optional<std::string>> cache_;
};

bool IsControl(char32_t c) { return (c >= 0x01 && c < 0x20) || c == 0x7F; }

// Appends the code page 437 form of `c`; false when it became '?'.
bool AppendCp437(char32_t c, Transliterator& translit, std::string& out) {
  if (IsControl(c)) {
    out += static_cast<char>(c);
    return true;
  }
  int b = UnicodeToCp437(c);
  if (b >= 0) {
    out += static_cast<char>(b);
    return true;
  }
  if (auto mapped = translit.Map(c)) {
    out += *mapped;
    return true;
  }
  out += '?';
  return false;
}

// The longest start of `line` (at most 135 characters) whose stored form
// fits in 255 bytes.
size_t FittingLength(std::string_view line) {
  size_t k = std::min(line.size(), static_cast<size_t>(kWrapColumn));
  while (k > 0 && EncodeLine(line.substr(0, k)).size() > static_cast<size_t>(kMaxStoredLine))
    --k;
  return k;
}

bool Fits(std::string_view line) {
  return line.size() <= static_cast<size_t>(kWrapColumn) &&
         EncodeLine(line).size() <= static_cast<size_t>(kMaxStoredLine);
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Cuts one text line into stored lines. `tooLong` and `tooWide` tell which
// limit made it wrap.
std::vector<std::string> WrapLine(std::string_view line, bool& tooLong, bool& tooWide) {
  std::vector<std::string> parts;
  tooLong = tooWide = false;
  while (!Fits(line)) {
    if (line.size() > static_cast<size_t>(kWrapColumn)) {
      tooLong = true;
    } else {
      tooWide = true;
    }
    const size_t limit = FittingLength(line);
    size_t cut = limit;
    size_t next = limit;
    // Prefer the last blank in the second half: the blanks around it go.
    for (size_t j = limit; j > limit / 2; --j) {
      if (j < line.size() && line[j] == ' ') {
        std::string_view head = TrimRight(line.substr(0, j));
        if (!head.empty() && EncodeLine(head).size() <= static_cast<size_t>(kMaxStoredLine)) {
          cut = head.size();
          next = j;
          while (next < line.size() && line[next] == ' ') ++next;
        }
        break;
      }
    }
    parts.emplace_back(line.substr(0, cut));
    line.remove_prefix(next);
    if (line.empty()) return parts;  // only blanks were left
  }
  parts.emplace_back(line);
  return parts;
}

class Paginator {
 public:
  Paginator(int linesPerPage, std::vector<std::string>& warnings)
      : linesPerPage_(static_cast<size_t>(std::max(1, linesPerPage))), warnings_(warnings) {}

  void Run(std::string_view text) {
    size_t i = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;  // byte order mark
    while (i < text.size()) {
      char32_t c = NextCodePoint(text, i);
      if (c == kBad) {
        ++invalid_;
        cur_ += '?';
        open_ = true;
      } else if (c == '\n') {
        EndLine();
      } else if (c == '\r' && i < text.size() && text[i] == '\n') {
        // CR LF line end: the CR goes.
      } else if (c == '\f') {
        if (open_) EmitLine();
        EndPage();
        if (text.substr(i, 2) == "\r\n") {
          i += 2;
          EndInputLine();
        } else if (text.substr(i, 1) == "\n") {
          i += 1;
          EndInputLine();
        }
      } else if (c == '\t') {
        cur_.append(8 - cur_.size() % 8, ' ');
        open_ = true;
      } else {
        if (IsControl(c)) controls_.push_back(c);
        if (!AppendCp437(c, translit_, cur_)) unmapped_.push_back(c);
        open_ = true;
      }
    }
    if (open_) EmitLine();
    Warn();
    if (!page_.empty() || pages_.empty()) pages_.push_back(std::move(page_));
  }

  std::vector<Page> TakePages() { return std::move(pages_); }

 private:
  void EndLine() {
    EmitLine();
    EndInputLine();
  }

  void EndInputLine() {
    Warn();
    ++lineNumber_;
  }

  void EmitLine() {
    bool tooLong, tooWide;
    std::vector<std::string> parts = WrapLine(cur_, tooLong, tooWide);
    if (tooLong) {
      Warning("longer than " + std::to_string(kWrapColumn) + " characters; wrapped into " +
              std::to_string(parts.size()) + " lines");
    } else if (tooWide) {
      Warning("too many characters that need escapes to fit in " +
              std::to_string(kMaxStoredLine) + " stored bytes; wrapped into " +
              std::to_string(parts.size()) + " lines");
    }
    for (std::string& part : parts) {
      if (page_.size() >= linesPerPage_) EndPage();
      page_.push_back(std::move(part));
    }
    cur_.clear();
    open_ = false;
  }

  void EndPage() {
    pages_.push_back(std::move(page_));
    page_.clear();
  }

  static std::string List(const std::vector<char32_t>& codes) {
    std::string text;
    for (size_t k = 0; k < codes.size() && k < 3; ++k) {
      if (k > 0) text += ", ";
      text += CodePointName(codes[k]);
    }
    if (codes.size() > 3) text += ", ...";
    return text;
  }

  void Warn() {
    if (!unmapped_.empty()) {
      Warning(std::to_string(unmapped_.size()) +
              (unmapped_.size() == 1 ? " character" : " characters") +
              " not in code page 437 replaced by '?' (" + List(unmapped_) + ")");
    }
    if (invalid_ > 0) {
      Warning(std::to_string(invalid_) + " invalid UTF-8 " +
              (invalid_ == 1 ? "byte" : "bytes") + " replaced by '?'");
    }
    if (!controls_.empty()) {
      Warning("control " + std::string(controls_.size() == 1 ? "character " : "characters ") +
              List(controls_) + " kept as code page 437 " +
              (controls_.size() == 1 ? "glyph" : "glyphs"));
    }
    unmapped_.clear();
    controls_.clear();
    invalid_ = 0;
  }

  void Warning(const std::string& text) {
    warnings_.push_back("line " + std::to_string(lineNumber_) + ": " + text);
  }

  size_t linesPerPage_;
  std::vector<std::string>& warnings_;
  Transliterator translit_;
  std::vector<Page> pages_;
  Page page_;
  std::string cur_;   // the text line being read, in code page 437
  bool open_ = false; // a character of the current line has been read
  long lineNumber_ = 1;
  std::vector<char32_t> unmapped_, controls_;
  int invalid_ = 0;
};

}  // namespace

std::vector<Page> PaginateText(std::string_view utf8, int linesPerPage,
                               std::vector<std::string>& warnings) {
  Paginator paginator(linesPerPage, warnings);
  paginator.Run(utf8);
  return paginator.TakePages();
}

std::string ExtractText(const std::vector<Page>& pages) {
  std::string out;
  for (size_t p = 0; p < pages.size(); ++p) {
    if (p > 0) out += "\f\n";
    for (const std::string& line : pages[p]) {
      out += Cp437ToUtf8(line);
      out += '\n';
    }
  }
  return out;
}

std::string Utf8ToCp437(std::string_view utf8, int& unmapped) {
  Transliterator translit;
  std::string out;
  unmapped = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t c = NextCodePoint(utf8, i);
    if (c == kBad) {
      out += '?';
      ++unmapped;
    } else if (!AppendCp437(c, translit, out)) {
      ++unmapped;
    }
  }
  return out;
}

}  // namespace tlb

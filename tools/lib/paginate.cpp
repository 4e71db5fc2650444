// UTF-8 text to pages of code page 437 lines, and back.
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "builder.h"
#include "utf16.h"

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

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

struct Part {
  std::string text, stored;
};

// Whether `line` can be stored as one line; its stored form goes to
// `stored` when it can.
bool Fits(std::string_view line, std::string& stored) {
  if (line.size() > static_cast<size_t>(kWrapColumn)) return false;
  stored = EncodeLine(line);
  return stored.size() <= static_cast<size_t>(kMaxStoredLine);
}

// Cuts the first stored line off `line`, which does not fit as a whole:
// at the last blank in the second half where there is one (the blanks
// around it go), else at the longest start that fits. Returns how much
// of `line` the part used up, blanks after it included.
size_t CutPart(std::string_view line, Part& part) {
  const size_t limit = FittingLength(line);
  size_t cut = limit;
  size_t next = limit;
  for (size_t j = limit; j > limit / 2; --j) {
    if (j < line.size() && line[j] == ' ') {
      std::string_view head = TrimRight(line.substr(0, j));
      std::string headStored = EncodeLine(head);
      if (!head.empty() && headStored.size() <= static_cast<size_t>(kMaxStoredLine)) {
        part.text.assign(head);
        part.stored = std::move(headStored);
        next = j;
        while (next < line.size() && line[next] == ' ') ++next;
        return next;
      }
      break;
    }
  }
  part.text.assign(line.substr(0, cut));
  part.stored = EncodeLine(part.text);
  return next;
}

}  // namespace

class TextPaginator::Impl {
 public:
  Impl(int linesPerPage, int wrapColumn, PageSink onPage, WarningSink onWarning)
      : linesPerPage_(static_cast<size_t>(std::max(1, linesPerPage))),
        wrap_(static_cast<size_t>(std::clamp(wrapColumn, 2, kWrapColumn))),
        onPage_(std::move(onPage)),
        onWarning_(std::move(onWarning)) {}

  // Each input starts with its encoding unknown: a UTF-16 byte-order mark
  // makes it UTF-16 of that byte order, anything else UTF-8.
  void Feed(std::string_view text) {
    if (!encodingKnown_) {
      head_.append(text);
      if (head_.size() < 2) return;
      std::string head;
      head.swap(head_);
      FeedStart(head);
      return;
    }
    if (utf16_) {
      decoded_.clear();
      utf16_->Decode(text, decoded_);
      FeedUtf8(decoded_);
    } else {
      FeedUtf8(text);
    }
  }

  void EndInput() {
    if (!encodingKnown_ && !head_.empty()) {
      std::string head;
      head.swap(head_);
      FeedStart(head);
    }
    if (utf16_) {
      decoded_.clear();
      utf16_->Finish(decoded_);
      FeedUtf8(decoded_);
      utf16_.reset();
    }
    EndUtf8Input();
    encodingKnown_ = false;
  }

  void Finish() {
    if (!pending_.empty() || open_ || !head_.empty()) EndInput();
    if (!page_.empty() || pagesOut_ == 0) EndPage();
  }

  std::optional<std::string> firstLine_;
  long binaryLines_ = 0;
  long badBytes_ = 0;   // invalid UTF-8 sequences and NUL bytes
  long bytesSeen_ = 0;
  long firstNulLine_ = 0;  // the input line of the first NUL byte; 0 for none
  bool sawUtf16_ = false;

 private:
  void FeedStart(std::string_view text) {
    encodingKnown_ = true;
    const int order = Utf16ByteOrder(text);
    if (order >= 0) {
      sawUtf16_ = true;
      utf16_.emplace(order == 1);
      inputStart_ = false;  // the mark is not text
      Feed(text.substr(2));
    } else {
      FeedUtf8(text);
    }
  }

  void FeedUtf8(std::string_view text) {
    bytesSeen_ += static_cast<long>(text.size());
    if (!pending_.empty()) {
      pending_.append(text);
      std::string held;
      held.swap(pending_);
      const size_t used = Run(held, false);
      pending_.assign(held, used, std::string::npos);
    } else {
      const size_t used = Run(text, false);
      pending_.assign(text.substr(used));
    }
  }

  void EndUtf8Input() {
    std::string held;
    held.swap(pending_);
    Run(held, true);
    if (open_) EmitLine();
    Warn();
    skipBlanks_ = false;
    inputStart_ = true;
    lineNumber_ = 1;
  }

  // Reads `text` from its start. Unless `last`, stops where fewer than 4
  // bytes are left, since a character, a CR LF or a form feed with its line
  // end may go on in the next part. Returns the bytes used.
  size_t Run(std::string_view text, bool last) {
    size_t i = 0;
    if (inputStart_) {
      if (!last && text.size() < 4) return 0;
      inputStart_ = false;
      if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;  // byte order mark
    }
    while (i < text.size() && (last || text.size() - i >= 4)) {
      // Printable ASCII, most of any text, goes in whole runs.
      size_t j = i;
      while (j < text.size() && static_cast<uint8_t>(text[j]) >= 0x20 &&
             static_cast<uint8_t>(text[j]) < 0x7F) {
        ++j;
      }
      if (j > i) {
        Append(text.substr(i, j - i));
        i = j;
        continue;
      }
      char32_t c = NextCodePoint(text, i);
      if (c == kBad) {
        ++invalid_;
        ++badBytes_;
        Append("?");
      } else if (c == '\n') {
        EndLine();
      } else if (c == '\r' && i < text.size() && text[i] == '\n') {
        // CR LF line end: the CR goes.
      } else if (c == '\f') {
        if (open_) EmitLine();
        skipBlanks_ = false;
        EndPage();
        if (text.substr(i, 2) == "\r\n") {
          i += 2;
          EndInputLine();
        } else if (text.substr(i, 1) == "\n") {
          i += 1;
          EndInputLine();
        }
      } else if (c == '\t') {
        const size_t column = dropped_ + cur_.size();
        Append(std::string(8 - column % 8, ' '));
      } else {
        if (c == 0) {
          sawNul_ = true;
          ++badBytes_;
          if (firstNulLine_ == 0) firstNulLine_ = lineNumber_;
        }
        if (IsControl(c)) controls_.push_back(c);
        std::string bytes;
        if (!AppendCp437(c, translit_, bytes)) unmapped_.push_back(c);
        Append(bytes);
      }
    }
    return i;
  }

  // Adds characters to the current line. A line far longer than a stored
  // line is cut into its stored lines as it grows, so that a text without
  // line ends needs no more memory than a normal one.
  void Append(std::string_view bytes) {
    open_ = true;
    if (skipBlanks_) {
      // The blanks after a wrap go, also when they run on into this part.
      size_t k = 0;
      while (k < bytes.size() && bytes[k] == ' ') ++k;
      dropped_ += k;
      bytes.remove_prefix(k);
      if (bytes.empty()) return;
      skipBlanks_ = false;
    }
    cur_.append(bytes);
    if (cur_.size() >= kLongLine) {
      NoteFirstLine();
      // Cut while what stays is still far longer than any stored line, so
      // that each cut is the one the whole line would get.
      size_t used = 0;
      while (cur_.size() - used > kLongLine / 2) {
        std::string_view rest = std::string_view(cur_).substr(used);
        tooLong_ = true;
        Part part;
        const size_t n = NextPart(rest, part);
        used += n;
        PutLine(std::move(part));
        if (used == cur_.size()) {
          skipBlanks_ = cur_.back() == ' ';
          break;
        }
      }
      dropped_ += used;
      cur_.erase(0, used);
      // What this part of the line held is told now, so that a file of
      // binary data without line ends is found out early too.
      Warn();
    }
  }

  void EndLine() {
    EmitLine();
    EndInputLine();
  }

  void EndInputLine() {
    Warn();
    ++lineNumber_;
  }

  void NoteFirstLine() {
    if (firstLine_) return;
    std::string_view line = TrimRight(cur_);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty()) return;
    firstLine_ = std::string(line.substr(0, static_cast<size_t>(kWrapColumn)));
  }

  void EmitLine() {
    NoteFirstLine();
    std::string_view line = cur_;
    const bool continued = parts_ > 0;  // a long line already cut as it grew
    if (!(continued && skipBlanks_ && line.empty())) {
      for (;;) {
        Part part;
        if (line.size() > wrap_ && line.size() > static_cast<size_t>(kWrapColumn)) tooLong_ = true;
        if (line.size() > wrap_ && WrapAtBlank(line, part)) {
          line.remove_prefix(SkipBlanks(line, part.text.size()));
          PutLine(std::move(part));
          if (line.empty()) break;
          continue;
        }
        if (Fits(line, part.stored)) {
          part.text.assign(line);
          PutLine(std::move(part));
          break;
        }
        if (line.size() > static_cast<size_t>(kWrapColumn)) {
          tooLong_ = true;
        } else {
          tooWide_ = true;
        }
        hardCut_ = true;
        line.remove_prefix(CutPart(line, part));
        PutLine(std::move(part));
        if (line.empty()) break;  // only blanks were left
      }
    }
    // Lines wrapped at a blank because they are wider than the wrap
    // column asked for are what the author wanted; a cut at 135 is worth
    // a warning.
    if (tooLong_ && (wrap_ >= static_cast<size_t>(kWrapColumn) || hardCut_)) {
      Warning("longer than " + std::to_string(kWrapColumn) + " characters; wrapped into " +
              std::to_string(parts_) + " lines");
    } else if (tooWide_) {
      Warning("too many characters that need escapes to fit in " +
              std::to_string(kMaxStoredLine) + " stored bytes; wrapped into " +
              std::to_string(parts_) + " lines");
    }
    cur_.clear();
    dropped_ = 0;
    parts_ = 0;
    tooLong_ = tooWide_ = hardCut_ = false;
    open_ = false;
    skipBlanks_ = false;
  }

  // Below the format's own width, a line wider than the wrap column is cut
  // at the last blank in the second half of the wrap column. False when
  // there is none (the line is then kept whole where it fits, and pans).
  bool WrapAtBlank(std::string_view line, Part& part) const {
    if (wrap_ >= static_cast<size_t>(kWrapColumn)) return false;
    for (size_t j = wrap_; j > wrap_ / 2; --j) {
      if (j < line.size() && line[j] == ' ') {
        std::string_view head = TrimRight(line.substr(0, j));
        if (head.size() <= wrap_ / 2) return false;
        std::string stored = EncodeLine(head);
        if (stored.size() > static_cast<size_t>(kMaxStoredLine)) return false;
        part.text.assign(head);
        part.stored = std::move(stored);
        return true;
      }
    }
    return false;
  }

  // How much of `line` a part of `used` characters takes, with the blanks
  // after it.
  static size_t SkipBlanks(std::string_view line, size_t used) {
    while (used < line.size() && line[used] == ' ') ++used;
    return used;
  }

  // The next stored line of a line far longer than any: wrapped at a blank
  // or else cut.
  size_t NextPart(std::string_view line, Part& part) {
    if (WrapAtBlank(line, part)) return SkipBlanks(line, part.text.size());
    hardCut_ = true;
    return CutPart(line, part);
  }

  void PutLine(Part&& part) {
    if (page_.size() >= linesPerPage_) EndPage();
    page_.push_back(std::move(part.text));
    stored_.push_back(std::move(part.stored));
    ++parts_;
  }

  void EndPage() {
    ++pagesOut_;
    onPage_(page_, stored_);
    page_.clear();
    stored_.clear();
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
    if (invalid_ > 0 || sawNul_) ++binaryLines_;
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
    sawNul_ = false;
  }

  void Warning(const std::string& text) {
    onWarning_("line " + std::to_string(lineNumber_) + ": " + text);
  }

  // A line this long is cut as it grows.
  static constexpr size_t kLongLine = 4096;

  size_t linesPerPage_;
  size_t wrap_;  // lines longer than this wrap at a blank where they can
  PageSink onPage_;
  WarningSink onWarning_;
  Transliterator translit_;
  Page page_;
  std::vector<std::string> stored_;  // the stored form of each line of page_
  long pagesOut_ = 0;
  std::string pending_;  // the end of the last part, read with the next
  bool encodingKnown_ = false;
  std::string head_;     // the first bytes of an input, until its encoding is known
  std::optional<Utf16Decoder> utf16_;
  std::string decoded_;  // UTF-16 input as UTF-8
  bool inputStart_ = true;
  std::string cur_;       // the text line being read, in code page 437
  size_t dropped_ = 0;    // characters of it already cut off or dropped
  size_t parts_ = 0;      // stored lines made of it so far
  bool tooLong_ = false, tooWide_ = false;
  bool hardCut_ = false;  // a part was cut without a blank (or at 135)
  bool skipBlanks_ = false;  // blanks after a wrap are dropped
  bool open_ = false;     // a character of the current line has been read
  long lineNumber_ = 1;
  std::vector<char32_t> unmapped_, controls_;
  int invalid_ = 0;
  bool sawNul_ = false;
};

TextPaginator::TextPaginator(int linesPerPage, PageSink onPage, WarningSink onWarning,
                             int wrapColumn)
    : impl_(std::make_unique<Impl>(linesPerPage, wrapColumn, std::move(onPage),
                                   std::move(onWarning))) {}
TextPaginator::~TextPaginator() = default;
void TextPaginator::Feed(std::string_view utf8) { impl_->Feed(utf8); }
void TextPaginator::EndInput() { impl_->EndInput(); }
void TextPaginator::Finish() { impl_->Finish(); }
const std::optional<std::string>& TextPaginator::FirstTextLine() const { return impl_->firstLine_; }
long TextPaginator::FirstNulLine() const { return impl_->firstNulLine_; }
bool TextPaginator::SawUtf16() const { return impl_->sawUtf16_; }
bool TextPaginator::LooksBinary() const {
  // Ten lines with such bytes, or more than one byte in sixteen.
  return impl_->binaryLines_ >= 10 ||
         (impl_->bytesSeen_ >= 4096 && impl_->badBytes_ * 16 > impl_->bytesSeen_);
}

std::vector<Page> PaginateText(std::string_view utf8, int linesPerPage,
                               std::vector<std::string>& warnings, int wrapColumn) {
  std::vector<Page> pages;
  TextPaginator paginator(
      linesPerPage, [&](const Page& page, const std::vector<std::string>&) { pages.push_back(page); },
      [&](const std::string& warning) { warnings.push_back(warning); }, wrapColumn);
  paginator.Feed(utf8);
  paginator.Finish();
  return pages;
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

#include "platform/posix/resident/width_query.h"

#include <algorithm>
#include <cstring>

namespace tl {
namespace {

constexpr std::string_view kAsk = "\x1b[6n";
constexpr size_t kNone = static_cast<size_t>(-1);

int64_t Utf8Length(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

enum class Match : uint8_t { kNo, kYes, kMaybe };

// What a write holds, read 16 bytes at a time: whether it has one of E2
// to FF, with which every character that can be or join a cluster in
// doubt begins (U+200D, U+FE0F, the regional indicators, the skin tones),
// and whether it has a position report's question in it.
struct Glance {
  bool high = false;
  bool asks = false;
};
Glance GlanceAt(std::string_view bytes) {
  using Block = unsigned char __attribute__((vector_size(16)));
  using Mask = signed char __attribute__((vector_size(16)));
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  Glance g;
  Mask high{}, asks{};
  size_t i = 0;
  for (; i + 16 + kAsk.size() - 1 <= n; i += 16) {
    Block b[4];
    for (size_t k = 0; k < 4; ++k) std::memcpy(&b[k], p + i + k, sizeof b[k]);
    high |= b[0] >= 0xE2;
    asks |= (b[0] == 0x1B) & (b[1] == '[') & (b[2] == '6') & (b[3] == 'n');
  }
  uint64_t lanes[4];
  std::memcpy(lanes, &high, 16);
  std::memcpy(lanes + 2, &asks, 16);
  g.high = (lanes[0] | lanes[1]) != 0;
  g.asks = (lanes[2] | lanes[3]) != 0;
  for (; i < n; ++i) {
    g.high = g.high || p[i] >= 0xE2;
    g.asks = g.asks || bytes.substr(i, kAsk.size()) == kAsk;
  }
  return g;
}

class NoActions final : public VtActions {
 public:
  void PrintAscii(std::string_view) override {}
  void Print(char32_t) override {}
  void Execute(uint8_t) override {}
  void Csi(const VtSequence&) override {}
  void Esc(const VtSequence&) override {}
};

// "ESC [ row ; column R" at `at`: its length in `length`.
Match MatchAnswer(std::string_view data, size_t at, int& row, int& column, size_t& length) {
  size_t i = at + 1;
  if (i == data.size()) return Match::kMaybe;
  if (data[i++] != '[') return Match::kNo;
  int* numbers[2] = {&row, &column};
  for (int n = 0; n < 2; ++n) {
    int digits = 0;
    *numbers[n] = 0;
    while (i < data.size() && data[i] >= '0' && data[i] <= '9') {
      if (++digits > 5) return Match::kNo;
      *numbers[n] = *numbers[n] * 10 + (data[i++] - '0');
    }
    if (i == data.size()) return Match::kMaybe;
    if (digits == 0 || data[i++] != (n == 0 ? ';' : 'R')) return Match::kNo;
  }
  length = i - at;
  return Match::kYes;
}

}  // namespace

int TerminalWidths::ClusterWidth(std::u32string_view cluster) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [known, width] : known_) {
    if (known == cluster) return width;
  }
  return 0;
}

bool TerminalWidths::Known(std::u32string_view cluster) { return ClusterWidth(cluster) > 0; }

void TerminalWidths::Record(std::u32string_view cluster, int width) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [known, w] : known_) {
    if (known == cluster) {
      w = width;
      return;
    }
  }
  if (known_.size() >= kMaxKnown) known_.erase(known_.begin());
  known_.emplace_back(cluster, width);
}

void WidthQuery::Scanner::Close() {
  if (!open_) return;
  open_ = false;
  WidthQuery& q = query_;
  if (start_ < 0 || !q.asking_ || !VtClusterInDoubt(cluster_)) return;
  if (q.asked_.size() >= kMaxAskedAtOnce || std::find(q.asked_.begin(), q.asked_.end(), cluster_) != q.asked_.end()) {
    return;
  }
  if (q.widths_.Known(cluster_)) return;
  q.asked_.push_back(cluster_);
  q.places_.push_back({static_cast<size_t>(start_), Mark::kBefore});
  q.places_.push_back({static_cast<size_t>(end_), Mark::kAfter});
}

void WidthQuery::Scanner::EndOfWrite() {
  if (!open_) return;
  // What has come of it is asked about; if it goes on in the next write,
  // that part is not.
  Close();
  open_ = true;
  start_ = -1;
}

void WidthQuery::Scanner::PrintAscii(std::string_view run) {
  Close();
  // Its last character may take marks and selectors after it.
  cluster_.assign(1, static_cast<unsigned char>(run.back()));
  open_ = true;
  start_ = static_cast<int64_t>(query_.parser_.Position() + run.size()) - 1;
  end_ = start_ + 1;
}

void WidthQuery::Scanner::Print(char32_t c) {
  const int64_t end = static_cast<int64_t>(query_.parser_.Position()) + 1;
  if (c >= 0x80 && c < 0xA0) {
    Close();
    return;
  }
  // The model's rule of what joins a cluster.
  if (open_ && VtContinuesCluster(cluster_, c)) {
    if (cluster_.size() < VtCell::kMaxChars) {
      cluster_ += c;
      end_ = end;
    }
    return;
  }
  Close();
  if (VtCharWidth(c) == 0) return;
  cluster_.assign(1, c);
  open_ = true;
  start_ = end - Utf8Length(c);
  end_ = end;
}

void WidthQuery::Scanner::Csi(const VtSequence& s) {
  Close();
  // The program's own question: its answer is the program's.
  if (s.final == 'n' && s.prefix == 0 && s.intermediateCount == 0 && s.count == 1 && s.params[0] == 6) {
    query_.places_.push_back({query_.parser_.Position() + 1, Mark::kTheirs});
  }
}

WidthQuery::WidthQuery(TerminalWidths& widths) : widths_(widths) {}

size_t WidthQuery::OursExpected() const {
  return static_cast<size_t>(
      std::count_if(expected_.begin(), expected_.end(), [](const Expected& e) { return e.ours && e.measurement != kNone; }));
}

WidthQuery::Output WidthQuery::FromShell(std::string_view bytes, int64_t now) {
  Output out;
  if (!asking_) {
    out.terminal = bytes;
    if (waiting_) {
      held_.append(bytes);
    } else {
      out.model = bytes;
    }
    return out;
  }
  places_.clear();
  asked_.clear();
  const Glance glance = GlanceAt(bytes);
  if (parser_.Idle() && !glance.high) {
    // No character that can make a cluster in doubt (all of them start
    // with E2 or above): the parser needs to read only from the last ESC,
    // since an ESC ends any sequence or string it was in. The program's
    // own questions are found by their bytes.
    scanner_.Forget();
    for (size_t at = glance.asks ? bytes.find(kAsk) : std::string_view::npos; at != std::string_view::npos;
         at = bytes.find(kAsk, at + 1)) {
      places_.push_back({at + kAsk.size(), Mark::kTheirs});
    }
    const size_t esc = bytes.rfind('\x1b');
    if (esc != std::string_view::npos) {
      NoActions none;
      parser_.Parse(bytes.substr(esc), none);
    }
  } else {
    parser_.Parse(bytes, scanner_);
    scanner_.EndOfWrite();
  }
  size_t from = 0, firstAsked = kNone, asked = 0;
  bool queried = false;
  terminal_.clear();
  for (const Place& p : places_) {
    if (p.mark == Mark::kTheirs) {
      expected_.push_back({false, kNone, now + kAnswerTimeMs});
      continue;
    }
    terminal_.append(bytes.substr(from, p.at - from));
    from = p.at;
    terminal_ += kAsk;
    queried = true;
    if (p.mark == Mark::kBefore) {
      measurements_.push_back({asked_[asked++]});
      if (firstAsked == kNone) firstAsked = p.at;
    }
    expected_.push_back({true, measurements_.size() - 1, now + kAnswerTimeMs});
  }
  if (queried) {
    terminal_.append(bytes.substr(from));
    out.terminal = terminal_;
  } else {
    out.terminal = bytes;
  }
  if (waiting_) {
    held_.append(bytes);
  } else if (firstAsked != kNone) {
    // The model goes up to the first cluster asked about.
    out.model = bytes.substr(0, firstAsked);
    held_.assign(bytes.substr(firstAsked));
    waiting_ = true;
    deadline_ = now + kAnswerTimeMs;
  } else {
    out.model = bytes;
  }
  return out;
}

WidthQuery::Input WidthQuery::FromTerminal(std::string_view bytes, int64_t now) {
  Input in;
  // Answers that did not come in their time are not waited for.
  while (!expected_.empty() && expected_.front().deadline < now && !(expected_.front().ours && waiting_)) {
    expected_.pop_front();
  }
  if (expected_.empty() && partial_.empty()) {
    in.keys.assign(bytes);
    return in;
  }
  std::string data = partial_;
  partial_.clear();
  data.append(bytes);
  size_t i = 0;
  while (i < data.size()) {
    const size_t esc = data.find('\x1b', i);
    if (esc == std::string::npos) {
      in.keys.append(data, i, std::string::npos);
      break;
    }
    in.keys.append(data, i, esc - i);
    int row = 0, column = 0;
    size_t length = 0;
    const Match match = MatchAnswer(data, esc, row, column, length);
    if (match == Match::kYes && !expected_.empty()) {
      Answer(row, column, std::string_view(data).substr(esc, length), in);
      i = esc + length;
      continue;
    }
    if (match == Match::kMaybe && OursExpected() > 0) {
      // The rest of an answer may be in the next read.
      partial_.assign(data, esc, std::string::npos);
      break;
    }
    in.keys += data[esc];
    i = esc + 1;
  }
  return in;
}

void WidthQuery::Answer(int row, int column, std::string_view bytes, Input& in) {
  const Expected e = expected_.front();
  expected_.pop_front();
  if (!e.ours) {
    in.keys.append(bytes);
    return;
  }
  if (e.measurement < measurements_.size()) {
    Measurement& m = measurements_[e.measurement];
    if (m.answers < 2) {
      m.row[m.answers] = row;
      m.column[m.answers] = column;
      ++m.answers;
    }
  }
  if (waiting_ && OursExpected() == 0) Finish(in);
}

void WidthQuery::Finish(Input& in) {
  for (const Measurement& m : measurements_) {
    // A cluster that wrapped to the next row tells nothing.
    if (m.answers != 2 || m.row[0] != m.row[1]) continue;
    const int width = m.column[1] - m.column[0];
    if (width >= 1 && width <= VtCell::kMaxWidth) widths_.Record(m.cluster, width);
  }
  measurements_.clear();
  // Answers still on their way are taken out when they come.
  for (Expected& e : expected_) e.measurement = kNone;
  in.model += held_;
  held_.clear();
  waiting_ = false;
}

WidthQuery::Input WidthQuery::Tick(int64_t now) {
  Input in;
  if (waiting_ && now >= deadline_) {
    asking_ = false;
    for (Expected& e : expected_) {
      if (e.ours) e.deadline = now + kLateAnswerTimeMs;
    }
    Finish(in);
    in.keys += partial_;
    partial_.clear();
  }
  return in;
}

WidthQuery::Input WidthQuery::Flush() {
  Input in;
  if (waiting_) {
    for (Expected& e : expected_) {
      if (e.ours) e.deadline = std::max(e.deadline, deadline_ + kLateAnswerTimeMs);
    }
    Finish(in);
  }
  in.keys += partial_;
  partial_.clear();
  return in;
}

std::optional<int64_t> WidthQuery::Deadline() const {
  if (waiting_) return deadline_;
  return std::nullopt;
}

}  // namespace tl

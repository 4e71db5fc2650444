// Asking the terminal how many columns it gives the clusters that
// terminals count differently (emoji with a variation selector or a skin
// tone, sequences joined by U+200D, regional indicators). The first time
// such a cluster comes in the shell's output, the relay passes it on
// between two cursor position reports ("ESC [ 6 n"): the terminal prints
// it where the program put it, and the two answers tell how far the cursor
// went. The answers are taken out of what the terminal sends, so that the
// shell never sees them; the model of the screen waits for them at that
// cluster, and the pty is not read meanwhile. A terminal that does not
// answer in time is not asked again, and its clusters keep the widths the
// C library gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix/resident/vt_model.h"
#include "platform/posix/resident/vt_parser.h"

namespace tl {

// The widths the terminal gave, as many as kMaxKnown of the latest. The
// model reads them on its own thread.
class TerminalWidths final : public VtWidthSource {
 public:
  static constexpr size_t kMaxKnown = 64;
  int ClusterWidth(std::u32string_view cluster) override;
  bool Known(std::u32string_view cluster);
  void Record(std::u32string_view cluster, int width);

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::u32string, int>> known_;  // oldest first
};

class WidthQuery {
 public:
  // How long the terminal may take to answer.
  static constexpr int64_t kAnswerTimeMs = 500;
  // Answers later than that are still taken out for this long.
  static constexpr int64_t kLateAnswerTimeMs = 5000;
  // The most clusters asked about in one write of the shell's side.
  static constexpr size_t kMaxAskedAtOnce = 8;

  explicit WidthQuery(TerminalWidths& widths);

  // Views of the bytes given, or of a buffer of this query that holds
  // them with the queries, valid while the bytes are and until the next
  // FromShell.
  struct Output {
    std::string_view terminal;  // what the shell's side wrote, with the queries
    std::string_view model;     // what the model may take now
  };
  // What the shell's side wrote. While Waiting(), the rest waits for the
  // answers; whatever comes meanwhile waits behind it.
  Output FromShell(std::string_view bytes, int64_t now);

  struct Input {
    std::string keys;   // what the terminal sent, without the answers
    std::string model;  // output the model may take now
  };
  // What the terminal sent.
  Input FromTerminal(std::string_view bytes, int64_t now);
  // At or after Deadline(): a terminal that has not answered is not asked
  // again, and whatever waited for it goes on.
  Input Tick(int64_t now);
  // Everything that waits goes on at once (the screen is needed now).
  Input Flush();

  bool Waiting() const { return waiting_; }
  bool Asking() const { return asking_; }
  std::optional<int64_t> Deadline() const;

 private:
  // Finds the clusters in doubt in the output, where they begin and end,
  // and the program's own position reports.
  class Scanner final : public VtActions {
   public:
    explicit Scanner(WidthQuery& query) : query_(query) {}
    void PrintAscii(std::string_view run) override;
    void Print(char32_t c) override;
    void Execute(uint8_t) override { Close(); }
    void Csi(const VtSequence& sequence) override;
    void Esc(const VtSequence&) override { Close(); }
    // At the end of a write: a cluster left open is asked about as it
    // stands, and may go on in the next write.
    void EndOfWrite();
    // Output read without it: no cluster goes on from before.
    void Forget() { open_ = false; }

   private:
    void Close();
    WidthQuery& query_;
    std::u32string cluster_;
    bool open_ = false;
    // Where the open cluster's bytes are in this write; -1 for one that
    // began in an earlier write.
    int64_t start_ = -1, end_ = -1;
  };

  enum class Mark : uint8_t { kBefore, kAfter, kTheirs };
  struct Place {
    size_t at;  // a query goes before the byte at `at`; a program's ends there
    Mark mark;
  };
  struct Expected {
    bool ours = false;
    size_t measurement = 0;  // for ours: which one, in measurements_
    int64_t deadline = 0;
  };
  struct Measurement {
    std::u32string cluster;
    int answers = 0;
    int row[2] = {0, 0}, column[2] = {0, 0};
  };
  void Answer(int row, int column, std::string_view bytes, Input& in);
  void Finish(Input& in);
  size_t OursExpected() const;

  TerminalWidths& widths_;
  VtParser parser_;
  Scanner scanner_{*this};
  std::vector<Place> places_;           // of the write being scanned
  std::vector<std::u32string> asked_;   // clusters of the write being scanned
  std::deque<Expected> expected_;       // answers in the order they come
  std::vector<Measurement> measurements_;
  std::string held_;          // output the model has not been given yet
  std::string terminal_;      // the last Output's terminal, where the queries went in
  std::string partial_;       // what may be the start of an answer
  bool waiting_ = false;
  bool asking_ = true;
  int64_t deadline_ = 0;
};

}  // namespace tl

// The resident engine on a Linux terminal. A process cannot watch the
// keyboard from the background, so going resident means placing the
// viewer between the terminal and a shell: the user's $SHELL runs on a new
// pty, and the copy relays bytes both ways on the platform's event loop.
// A shadow screen follows what the shell's side shows. The hot key, found
// in what the terminal sends, pops the viewer up over that screen; while it
// is up the pty is not read, so the shell's programs wait. At the pop-down
// the terminal is repainted from the shadow screen.
//
// Each copy listens on a control socket in the user's own folder, named
// from its identification text, and notes that socket in the environment of
// its shell (TOMELARK_CHAIN), so that copies started inside it know which
// copies already see their keys first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/resident/control_socket.h"
#include "platform/posix/resident/hotkey_matcher.h"
#include "platform/posix/resident/shadow_feeder.h"
#include "platform/posix/resident/shadow_screen.h"
#include "platform/posix/resident/width_query.h"
#include "platform/posix/terminal/host.h"
#include "platform/resident_engine.h"

namespace tl {

class PtyResidentEngine final : public ResidentEngine {
 public:
  // `consoleLog` is what the program printed: the copy's shell starts on
  // a screen that shows it.
  PtyResidentEngine(TerminalHost& host, const std::string& consoleLog);
  ~PtyResidentEngine();

  ArmResult ArmPopUp(HotKey hotKey, std::string_view identText) override;
  int GoResident(std::string_view identText, const PopUpEntry& entry) override;
  ResidentHandle FindResidentCopy(std::string_view identText) override;
  int16_t RemoveResident(ResidentHandle handle, std::string_view identText) override;
  // A removed copy relays for its shell until that ends.
  bool RemovedCopyLeavesMemory() const override { return false; }
  std::string UnavailableReason() override;
  // From the forms terminals send keys in, and tmux or screen around the
  // program ($TMUX, $TERM).
  HotKeyReach ReachOfHotKey(HotKey hotKey) override;
  std::string Multiplexer() override;
  void PopDown() override;
  void SelectEnvironment(int16_t selector) override { selector_ = selector; }
  std::string GetEnvironmentValue(std::string_view name) override;


 private:
  // GoResident: the shell on a new pty, the relay until the copy ends, and
  // what is left to pass on and close.
  bool StartShell();
  void Relay(const PopUpEntry& entry);
  void Drain();
  // What the terminal sends while the copy relays.
  void FromTerminal(std::string_view bytes, int64_t now);
  void ScheduleMatcherTimer();
  // The terminal's answers about widths: output the model may take now,
  // and the keys without the answers.
  void TakeAnswers(WidthQuery::Input in, int64_t now);
  void ScheduleQueryTimer();
  void Sort(const HotKeyMatcher::Result& result);
  void WatchMaster();
  void OnMasterReadable();
  void OnControl();
  void OnRequestBytes(int fd);
  // Ends the wait for a connection's request (closing it unless `closed`).
  void DropAsking(int fd, bool closed = false);
  void OnSignal();
  void SyncSize();
  void RunPopUp(const PopUpEntry& entry);
  void Unhook();
  void WriteMaster(std::string_view bytes);
  // Relays to the terminal without waiting for it.
  void ToTerminal(std::string_view bytes);
  void FlushTerminal();
  std::vector<std::string> ChainSockets(const std::string& prefix) const;

  TerminalHost& host_;
  const std::string& consoleLog_;
  HotKeyMatcher matcher_;
  bool armed_ = false;
  bool relaying_ = false;
  bool poppedUp_ = false;
  bool popUpWanted_ = false;
  bool ended_ = false;
  std::string keysForPopUp_;
  std::string identText_;
  std::string folder_;
  ControlServer server_;
  // The widths the terminal gives clusters in doubt, asked of it as they
  // come; before shadow_, whose model reads them.
  TerminalWidths widths_;
  WidthQuery query_{widths_};
  int queryTimer_ = 0;
  std::unique_ptr<ShadowScreen> shadow_;
  std::unique_ptr<ShadowFeeder> feeder_;  // after shadow_: it goes first
  int master_ = -1;
  pid_t shell_ = -1;
  int masterWatch_ = 0;
  int controlWatch_ = 0;
  std::vector<int> subscriptions_;
  bool hangUp_ = false, terminate_ = false, child_ = false;
  int matcherTimer_ = 0;
  int rows_ = 0, columns_ = 0;
  int resizesSeen_ = -1;  // the session's count of resizes when the size was last asked
  std::string toMaster_;  // what the shell's side has not taken yet
  std::string toTerminal_;  // what the terminal has not taken yet
  int terminalWatch_ = 0;
  int roomWatch_ = 0;  // the model's room to fall behind came back
  // When the pty was last read and a key last went to it, and whether
  // output streams in pieces so small that the next read waits a moment
  // for more.
  int64_t lastReadNs_ = 0;
  int64_t lastKeyNs_ = 0;
  int64_t noGatherUntilNs_ = 0;
  bool gather_ = false;
  int16_t selector_ = 0;
  pid_t interrupted_ = 0;  // the foreground process group when the pop-up began
  std::vector<std::string> found_;
  // Connections to the control socket whose requests are coming in.
  struct Asking {
    int fd = -1;
    int watch = 0;
    int timer = 0;
    std::string bytes;
  };
  std::vector<Asking> asking_;
};

}  // namespace tl

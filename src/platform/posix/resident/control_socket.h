// The control socket of a resident copy: a Unix socket in a folder of the
// user's own, named from a hash of the copy's whole identification text and
// its process id. Every connection is checked against the peer's user
// (SO_PEERCRED): only the user's own processes are answered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/resident/control_protocol.h"

namespace tl {

// The folder: $XDG_RUNTIME_DIR/tomelark, else /tmp/tomelark-UID. Created
// with mode 0700 when missing. Refused (with the reason) when it is not a
// folder of this user that no one else may enter.
std::optional<std::string> ControlFolder(std::string* error);
std::optional<std::string> CheckedFolder(const std::string& path, std::string* error);

// The start of the socket names of copies with this identification text.
std::string SocketPrefix(std::string_view identText);
// The sockets in the folder whose names start so.
std::vector<std::string> SocketsWithPrefix(const std::string& folder, const std::string& prefix);

// Whether the process at the other end of a connected Unix socket belongs
// to this user.
bool PeerIsThisUser(int fd);

class ControlServer {
 public:
  ControlServer() = default;
  ~ControlServer() { Close(); }
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  bool Listen(const std::string& path);
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }

  struct Connection {
    int fd = -1;
    ControlRequest request;
  };
  // Takes one waiting connection and reads its request, waiting for it. A
  // peer of another user, or one that sends no whole request in time, is
  // closed unanswered.
  std::optional<Connection> Accept();
  // Takes one waiting connection of a peer of this user, without reading
  // anything: its descriptor, which does not block, or -1 when no
  // connection waits. Another user's is closed at once (and -2 returned,
  // since more may wait).
  int AcceptPeer();
  // Reads what the connection has sent by now onto `bytes`, without
  // waiting. kDone with the request once it is whole; kBad for bytes that
  // are no request, or a peer that hung up before it sent one.
  enum class Read : uint8_t { kMore, kDone, kBad };
  static Read ReadRequest(int fd, std::string& bytes, ControlRequest& request);
  // Sends the answer and closes the connection.
  static void Answer(Connection& connection, bool yes);
  // Stops listening and removes the socket.
  void Close();

 private:
  int fd_ = -1;
  std::string path_;
};

// Whether no one listens at `path` any more: the socket of a copy that was
// killed.
bool NobodyListens(const std::string& path);

// Asks the copy listening at `path`; nothing when none answers.
std::optional<bool> AskCopy(const std::string& path, const ControlRequest& request, int timeoutMs);

}  // namespace tl

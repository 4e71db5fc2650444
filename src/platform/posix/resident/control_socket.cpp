/*
 * Lets a new run find resident copies through Unix sockets in a private folder and exchange one
 * request and one answer with each. The asking side lists the sockets by prefix and calls AskCopy,
 * which connects, sends and waits for a single letter. The listening side offers two routes:
 * Accept waits for the request itself, while AcceptPeer and ReadRequest let an event loop collect
 * it piece by piece. Both sides compare the peer's user with their own before any request bytes
 * pass.
 */
#include "platform/posix/resident/control_socket.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tl {
namespace {

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // A path that fills sun_path is refused too, because the last byte must stay zero from the
  // memset to end the string.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// Reads exactly up to `want` bytes, or what came before the time ran out.
std::string ReadWithin(int fd, size_t want, int timeoutMs) {
  std::string bytes;
  while (bytes.size() < want) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[512];
    // Asking for no more than is still missing leaves later bytes in the socket, so Accept can
    // read the 3-byte header first and then exactly the text.
    ssize_t n = read(fd, buffer, std::min(sizeof buffer, want - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a peer that hung up into an error return; a plain write would raise
    // SIGPIPE.
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> CheckedFolder(const std::string& path, std::string* error) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat st;
  // An existing path passes mkdir's EEXIST, so its owner and mode are examined here. lstat does
  // not follow a symbolic link, which then fails the folder test even if it points to a folder.
  // Mode 0750 fails as well: 0750 & 077 is 050.
  if (lstat(path.c_str(), &st) != 0) {
    if (error) *error = path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    if (error) *error = path + " is not a folder of this user closed to others";
    return std::nullopt;
  }
  return path;
}

std::optional<std::string> ControlFolder(std::string* error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative XDG_RUNTIME_DIR is ignored like an unset one, since its meaning would change with
  // the working directory.
  if (runtime != nullptr && runtime[0] == '/') return CheckedFolder(std::string(runtime) + "/tomelark", error);
  return CheckedFolder("/tmp/tomelark-" + std::to_string(geteuid()), error);
}

std::string SocketPrefix(std::string_view identText) {
  // 64-bit FNV-1a of the whole text.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : identText) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 0x100000001b3ull;
  }
  char text[20];
  // Zero padding makes the hash 16 digits wide, so each prefix has 17 characters with the dash.
  // Runs that are to find each other's sockets must compute the same hash.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(text) + "-";
}

std::vector<std::string> SocketsWithPrefix(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> paths;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return paths;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.substr(0, prefix.size()) == prefix) paths.push_back(folder + "/" + std::string(name));
  }
  closedir(dir);
  return paths;
}

bool PeerIsThisUser(int fd) {
  struct ucred cred;
  socklen_t length = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) return false;
  return cred.uid == geteuid();
}

bool ControlServer::Listen(const std::string& path) {
  Close();
  sockaddr_un address;
  if (!FillAddress(path, address)) return false;
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return false;
  // bind fails when the name already exists, even if its listener is gone, so a leftover socket is
  // removed first.
  unlink(path.c_str());
  if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 8) != 0) {
    close(fd_);
    fd_ = -1;
    return false;
  }
  // Set only after success: Close unlinks whatever path_ names, and a failed Listen must leave
  // nothing there for it.
  path_ = path;
  return true;
}

std::optional<ControlServer::Connection> ControlServer::Accept() {
  if (fd_ < 0) return std::nullopt;
  // The listening socket does not block, so this returns at once when no connection waits. On
  // Linux the accepted descriptor does not inherit that flag, which is why AcceptPeer asks for
  // SOCK_NONBLOCK itself.
  int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return std::nullopt;
  if (!PeerIsThisUser(fd)) {
    close(fd);
    return std::nullopt;
  }
  std::string bytes = ReadWithin(fd, 3, 200);
  std::optional<size_t> length = RequestLength(bytes);
  if (length && *length > bytes.size()) bytes += ReadWithin(fd, *length - bytes.size(), 200);
  std::optional<ControlRequest> request = DecodeRequest(bytes);
  if (!request) {
    close(fd);
    return std::nullopt;
  }
  return Connection{fd, std::move(*request)};
}

int ControlServer::AcceptPeer() {
  if (fd_ < 0) return -1;
  const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return -1;
  if (!PeerIsThisUser(fd)) {
    close(fd);
    return -2;
  }
  return fd;
}

ControlServer::Read ControlServer::ReadRequest(int fd, std::string& bytes, ControlRequest& request) {
  for (;;) {
    // The caller keeps `bytes` between calls, and the length is worked out afresh on each pass.
    // Empty input wants 3 bytes; once F, 0, 5 are there, the total becomes 8 and 5 more are
    // wanted. A wrong first letter or too large a length ends in kBad before any text is read.
    const std::optional<size_t> length = RequestLength(bytes);
    if (!bytes.empty() && !length) return Read::kBad;
    const size_t want = length ? *length : 3;
    if (bytes.size() >= want) {
      std::optional<ControlRequest> whole = DecodeRequest(bytes);
      if (!whole) return Read::kBad;
      request = std::move(*whole);
      return Read::kDone;
    }
    char buffer[512];
    const ssize_t n = read(fd, buffer, std::min(sizeof buffer, want - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return Read::kMore;
    if (n <= 0) return Read::kBad;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

void ControlServer::Answer(Connection& connection, bool yes) {
  if (connection.fd < 0) return;
  WriteAll(connection.fd, EncodeAnswer(yes));
  close(connection.fd);
  // Marks the connection as finished, so a second Answer does nothing and cannot close a
  // descriptor number that has since been reused.
  connection.fd = -1;
}

void ControlServer::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!path_.empty()) unlink(path_.c_str());
  path_.clear();
}

bool NobodyListens(const std::string& path) {
  sockaddr_un address;
  if (!FillAddress(path, address)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Only ECONNREFUSED counts, which is what a socket file without a listener gives. A missing file
  // fails with ENOENT and yields false, as do a path that is too long and a failed socket call.
  const bool refused =
      connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == ECONNREFUSED;
  close(fd);
  return refused;
}

std::optional<bool> AskCopy(const std::string& path, const ControlRequest& request, int timeoutMs) {
  sockaddr_un address;
  std::string bytes = EncodeRequest(request);
  if (!FillAddress(path, address) || bytes.empty()) return std::nullopt;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<bool> answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && PeerIsThisUser(fd) &&
      WriteAll(fd, bytes)) {
    // Silence until the timeout or a hang-up gives an empty string, which decodes to nothing; a
    // caller can thus tell "no answer" from an N.
    answer = DecodeAnswer(ReadWithin(fd, 1, timeoutMs));
  }
  close(fd);
  return answer;
}

}  // namespace tl

// The pure parts of the resident engine on Linux: process information from
// /proc, the control protocol, and the control socket with its folder rules
// and peer check.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/resident/control_protocol.h"
#include "platform/posix/resident/control_socket.h"
#include "platform/posix/resident/process_info.h"

namespace {

using namespace std::string_literals;

// Checks process lookup and the control channel against literal bytes and against live processes
// and sockets. The table-driven tests hand fixed text to the parsers, while the live ones use this
// process, forked children and sockets in a temporary folder. A request goes from EncodeRequest or
// AskCopy through a socket to the server, which reads it piecemeal and sends back a yes or no.
// Throughout, an empty optional means that there was no usable input or no answer, which is kept
// apart from a zero, an empty text or a plain no.
struct EnvCase {
  const char* name;
  std::string block;
  const char* variable;
  std::optional<std::string> value;
};

class Environment : public ::testing::TestWithParam<EnvCase> {};

// TOMEPGX and XTOMEPG stand in one block, so neither a prefix match nor a plain search for the
// name passes.
TEST_P(Environment, ExactNameCaseMatters) {
  const EnvCase& c = GetParam();
  EXPECT_EQ(tl::EnvironmentValue(c.block, c.variable), c.value) << c.name;
}

// The blocks need the s suffix: built from a plain literal, a string would end at the first NUL
// and lose the later entries.
INSTANTIATE_TEST_SUITE_P(
    Cases, Environment,
    ::testing::Values(EnvCase{"Found", "HOME=/root\0TOMEPG=12\0TERM=xterm\0"s, "TOMEPG", "12"},
                      EnvCase{"Last", "A=1\0TOMEPG=7\0"s, "TOMEPG", "7"},
                      EnvCase{"NoFinalNul", "A=1\0TOMEPG=7"s, "TOMEPG", "7"},
                      EnvCase{"SmallLettersAreAnother", "tomepg=3\0"s, "TOMEPG", std::nullopt},
                      EnvCase{"LongerNameIsAnother", "TOMEPGX=3\0XTOMEPG=4\0"s, "TOMEPG", std::nullopt},
                      EnvCase{"Missing", "A=1\0B=2\0"s, "TOMEPG", std::nullopt},
                      EnvCase{"Empty", "TOMEPG=\0"s, "TOMEPG", ""},
                      EnvCase{"FirstWins", "TOMEPG=1\0TOMEPG=2\0"s, "TOMEPG", "1"},
                      EnvCase{"ValueWithEquals", "TOMEPG=a=b\0"s, "TOMEPG", "a=b"},
                      EnvCase{"EmptyBlock", ""s, "TOMEPG", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The parent is the second field after the last closing parenthesis: in "(bash) S 1200" the state
// S is passed over and 1200 is taken.
TEST(ProcessInfo, ParentFromStat) {
  EXPECT_EQ(tl::ParentFromStat("1234 (bash) S 1200 1234 1234 34816 ..."), 1200);
  // The command name may hold blanks and parentheses.
  EXPECT_EQ(tl::ParentFromStat("77 (a (b) c) R 5 77 77 0"), 5);
  // Zero is a real result, the parent of process 1, so failure has to be nullopt and not 0.
  EXPECT_EQ(tl::ParentFromStat("1 (init) S 0 1 1 0"), 0);
  EXPECT_EQ(tl::ParentFromStat("no closing"), std::nullopt);
  EXPECT_EQ(tl::ParentFromStat("9 (x) S"), std::nullopt);
  EXPECT_EQ(tl::ParentFromStat("9 (x) S -3 1"), std::nullopt);
  // The digits must fill the whole field; 12ab does not count as 12.
  EXPECT_EQ(tl::ParentFromStat("9 (x) S 12ab 1"), std::nullopt);
  // A sign is refused even where the number behind it would be acceptable.
  EXPECT_EQ(tl::ParentFromStat("9 (x) S -0 1"), std::nullopt);
  EXPECT_EQ(tl::ParentFromStat("9 (x) S +5 1"), std::nullopt);
}

TEST(ProcessInfo, GroupAndStartFromStat) {
  // Fields 10 to 21 of the stat line. The text before it ends with field 9, so the number put
  // after it is field 22, the start time.
  const std::string tail = " 0 0 0 0 0 0 0 0 20 0 1 0 ";
  const auto g = tl::GroupFromStat("77 (a (b) c) S 5 4242 4242 34816 4242 4194560" + tail + "9876543 10 20");
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->group, 4242);
  EXPECT_EQ(g->start, 9876543u);
  EXPECT_EQ(tl::GroupFromStat("77 (x) S 5 -1 4242 34816 4242 4194560" + tail + "9876543"), std::nullopt);
  // The group can be read here, but the line ends before the start time; half a result is not
  // given.
  EXPECT_EQ(tl::GroupFromStat("77 (x) S 5 4242 4242"), std::nullopt);
  // This process is in its own group's list, started no later than the newest.
  EXPECT_NE(tl::NewestInGroup(getpgrp(), 0), 0);
  // Group 0 finds nothing, and 0 is also what the search returns for nothing found.
  EXPECT_EQ(tl::NewestInGroup(0, 0), 0);
  // Below a process: a child started here, in a group of its own.
  const pid_t child = fork();
  if (child == 0) {
    // Parent and child both set the group, since either may run first. Without the parent's call
    // the search could come while the child is still in the parent's group.
    setpgid(0, 0);
    pause();
    // _exit keeps the child from running on into the remaining tests.
    _exit(0);
  }
  setpgid(child, child);
  // The second argument limits the search to processes below that one; 0, as in the next line,
  // sets no limit.
  EXPECT_EQ(tl::NewestInGroup(child, getpid()), child);
  EXPECT_EQ(tl::NewestInGroup(child, 0), child);
  // pause does not end by itself, so the child must be killed before waitpid, which then clears it
  // away.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST(ProcessInfo, ReadsThisProcess) {
  setenv("TOMELARK_TEST_VARIABLE", "here", 1);
  std::optional<std::string> stat = tl::ReadProcFile(getpid(), "stat");
  ASSERT_TRUE(stat.has_value());
  // Checking against getppid ties the parser to the line the running kernel really writes, not
  // just to the samples above.
  EXPECT_EQ(tl::ParentFromStat(*stat), getppid());
  // The environment in /proc is the one the process was started with.
  std::optional<std::string> environ = tl::ReadProcFile(getpid(), "environ");
  ASSERT_TRUE(environ.has_value());
  EXPECT_EQ(tl::EnvironmentValue(*environ, "TOMELARK_TEST_VARIABLE"), std::nullopt);
  EXPECT_EQ(tl::ReadProcFile(-1, "stat"), std::nullopt);
}

// A request is one letter, two length bytes with the high one first, then the text. Here the text
// has 14 + 300 = 314 characters, 0x013A, so both length bytes matter and the whole is 317 bytes.
TEST(ControlProtocol, RoundTripsAndRefusesTheMalformed) {
  for (tl::ControlOp op : {tl::ControlOp::kFind, tl::ControlOp::kRemove}) {
    tl::ControlRequest request{op, "/home/a/manual" + std::string(300, 'x')};
    std::string bytes = tl::EncodeRequest(request);
    EXPECT_EQ(bytes.size(), 3 + request.identText.size());
    // The first three bytes are enough to tell the full length, which lets a reader know how much
    // is still to come.
    EXPECT_EQ(tl::RequestLength(bytes.substr(0, 3)), bytes.size());
    EXPECT_EQ(tl::DecodeRequest(bytes), request);
    EXPECT_EQ(tl::DecodeRequest(bytes.substr(0, bytes.size() - 1)), std::nullopt);
    EXPECT_EQ(tl::DecodeRequest(bytes + "x"), std::nullopt);
  }
  EXPECT_EQ(tl::DecodeRequest("X\0\0"s), std::nullopt);
  EXPECT_EQ(tl::DecodeRequest("F\0"s), std::nullopt);
  // The length bytes 0x1001 say 4097 and 4097 characters follow, so the lengths agree and only the
  // size limit can refuse it.
  EXPECT_EQ(tl::DecodeRequest("F\x10\x01"s + std::string(4097, 'a')), std::nullopt);
  // A text that is too long gives no bytes at all; cut short, it would name another document.
  EXPECT_EQ(tl::EncodeRequest({tl::ControlOp::kFind, std::string(4097, 'a')}), "");
  EXPECT_EQ(tl::DecodeAnswer(tl::EncodeAnswer(true)), true);
  EXPECT_EQ(tl::DecodeAnswer(tl::EncodeAnswer(false)), false);
  EXPECT_EQ(tl::DecodeAnswer(""), std::nullopt);
}

TEST(ControlSocket, PrefixFromTheWholeText) {
  std::string a = "/home/user/documents/manual-one Tomelark Viewer";
  std::string b = "/home/user/documents/manual-two Tomelark Viewer";
  // Makes sure the samples are useful: a prefix taken from the first 16 characters would be the
  // same for both.
  EXPECT_EQ(a.substr(0, 16), b.substr(0, 16));
  EXPECT_NE(tl::SocketPrefix(a), tl::SocketPrefix(b));
  EXPECT_EQ(tl::SocketPrefix(a), tl::SocketPrefix(a));
}

// Declared first in a test, it is destroyed last, so the folder goes only after the server that
// has its socket there.
struct TempFolder {
  std::string path;
  TempFolder() {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/tomelark-test-XXXXXX";
    path = mkdtemp(name);
  }
  ~TempFolder() { [[maybe_unused]] int rc = system(("rm -rf '" + path + "'").c_str()); }
};

TEST(ControlSocket, FolderRules) {
  TempFolder t;
  std::string error;
  EXPECT_EQ(tl::CheckedFolder(t.path + "/new", &error), t.path + "/new");
  struct stat st;
  ASSERT_EQ(stat((t.path + "/new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Open to others: refused.
  ASSERT_EQ(mkdir((t.path + "/open").c_str(), 0700), 0);
  // Set by chmod because mkdir's mode passes through the umask: with 077, a wanted 0755 would
  // become 0700 and the folder would be accepted.
  chmod((t.path + "/open").c_str(), 0755);
  EXPECT_EQ(tl::CheckedFolder(t.path + "/open", &error), std::nullopt);
  EXPECT_NE(error.find("closed to others"), std::string::npos);
  // A link to a good folder is not the folder.
  ASSERT_EQ(symlink((t.path + "/new").c_str(), (t.path + "/link").c_str()), 0);
  EXPECT_EQ(tl::CheckedFolder(t.path + "/link", &error), std::nullopt);
  // A file.
  FILE* f = fopen((t.path + "/file").c_str(), "w");
  fclose(f);
  EXPECT_EQ(tl::CheckedFolder(t.path + "/file", &error), std::nullopt);
}

// Serves one connection: the answer says whether the text is `ident`.
std::optional<tl::ControlRequest> ServeOne(tl::ControlServer& server, const std::string& ident) {
  pollfd p{server.Fd(), POLLIN, 0};
  // Waits two seconds at most, so a client that never connects fails the test instead of hanging
  // it.
  if (poll(&p, 1, 2000) != 1) return std::nullopt;
  std::optional<tl::ControlServer::Connection> c = server.Accept();
  if (!c) return std::nullopt;
  tl::ControlRequest request = c->request;
  tl::ControlServer::Answer(*c, request.identText == ident);
  return request;
}

// A request read as its bytes come, without waiting: whole in parts, and
// what is no request.
TEST(ControlSocket, RequestsAreReadAsTheyCome) {
  // 3 + 11 = 14 bytes. The case in three parts cuts them into 1, 4 and 9, once inside the header
  // and once inside the text.
  const std::string request = tl::EncodeRequest({tl::ControlOp::kRemove, "/home/a/doc"});
  struct Case {
    std::vector<std::string> parts;
    bool hangUp;
    tl::ControlServer::Read last;
  };
  const Case cases[] = {
      {{request}, false, tl::ControlServer::Read::kDone},
      {{request.substr(0, 1), request.substr(1, 4), request.substr(5)}, false, tl::ControlServer::Read::kDone},
      {{request.substr(0, 2)}, false, tl::ControlServer::Read::kMore},
      {{request.substr(0, 6)}, true, tl::ControlServer::Read::kBad},
      {{"X"}, false, tl::ControlServer::Read::kBad},
      {{"F\x10\x01"}, false, tl::ControlServer::Read::kBad},  // longer than any text
  };
  for (const Case& c : cases) {
    int fds[2];
    // Non-blocking, since reader and writer share this thread: a blocking read for the missing
    // part would never return.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    // Kept across the calls, as it gathers the parts read so far.
    std::string bytes;
    tl::ControlRequest got;
    tl::ControlServer::Read read = tl::ControlServer::Read::kMore;
    for (size_t i = 0; i < c.parts.size(); ++i) {
      ASSERT_EQ(write(fds[1], c.parts[i].data(), c.parts[i].size()), static_cast<ssize_t>(c.parts[i].size()));
      // Closed before the read, so that the reader meets the end of the stream after 6 of 14
      // bytes. That is kBad, where an open connection would give kMore.
      if (i + 1 == c.parts.size() && c.hangUp) close(fds[1]);
      read = tl::ControlServer::ReadRequest(fds[0], bytes, got);
      if (i + 1 < c.parts.size()) {
        EXPECT_EQ(read, tl::ControlServer::Read::kMore) << i;
      }
    }
    EXPECT_EQ(read, c.last) << c.parts.size();
    if (read == tl::ControlServer::Read::kDone) {
      // The extra parentheses keep the macro from splitting its arguments at the comma inside the
      // braces.
      EXPECT_EQ(got, (tl::ControlRequest{tl::ControlOp::kRemove, "/home/a/doc"}));
    }
    close(fds[0]);
    if (!c.hangUp) close(fds[1]);
  }
}

TEST(ControlSocket, FindAndRemove) {
  TempFolder t;
  tl::ControlServer server;
  const std::string path = t.path + "/" + tl::SocketPrefix("doc") + "1";
  ASSERT_TRUE(server.Listen(path));
  EXPECT_EQ(tl::SocketsWithPrefix(t.path, tl::SocketPrefix("doc")), std::vector<std::string>{path});
  EXPECT_TRUE(tl::SocketsWithPrefix(t.path, tl::SocketPrefix("other")).empty());

  // Written by the client thread and read here only after join, so they need no lock.
  std::optional<bool> found, removed, wrong;
  // AskCopy waits for its answer, which ServeOne gives on the main thread; on one thread they
  // would block each other.
  std::thread client([&] {
    found = tl::AskCopy(path, {tl::ControlOp::kFind, "doc"}, 2000);
    removed = tl::AskCopy(path, {tl::ControlOp::kRemove, "doc"}, 2000);
    wrong = tl::AskCopy(path, {tl::ControlOp::kFind, "doc2"}, 2000);
  });
  std::optional<tl::ControlRequest> r1 = ServeOne(server, "doc");
  std::optional<tl::ControlRequest> r2 = ServeOne(server, "doc");
  std::optional<tl::ControlRequest> r3 = ServeOne(server, "doc");
  // Joined before the first ASSERT after it, because leaving the test with a running thread would
  // end the whole program.
  client.join();
  ASSERT_TRUE(r1 && r2 && r3);
  EXPECT_EQ(r1->op, tl::ControlOp::kFind);
  EXPECT_EQ(r2->op, tl::ControlOp::kRemove);
  EXPECT_EQ(found, true);
  EXPECT_EQ(removed, true);
  // The copy did answer, with a no; nullopt would mean that no answer came.
  EXPECT_EQ(wrong, false);

  EXPECT_FALSE(tl::NobodyListens(path));
  // Close also removes the socket file, as the empty search after it shows.
  server.Close();
  EXPECT_TRUE(tl::SocketsWithPrefix(t.path, tl::SocketPrefix("doc")).empty());
  EXPECT_EQ(tl::AskCopy(path, {tl::ControlOp::kFind, "doc"}, 200), std::nullopt);
}

TEST(ControlSocket, SocketOfAKilledCopy) {
  TempFolder t;
  const std::string path = t.path + "/stale";
  // Bound, then closed without being removed, as by a copy killed outright.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // No NUL is copied; the zeroed address supplies it, as the path is shorter than sun_path.
  std::copy(path.begin(), path.end(), address.sun_path);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
  EXPECT_TRUE(tl::NobodyListens(path));
  EXPECT_EQ(tl::AskCopy(path, {tl::ControlOp::kFind, "doc"}, 200), std::nullopt);
  // A path with no socket at all does not count as one that nobody listens on.
  EXPECT_FALSE(tl::NobodyListens(t.path + "/never-there"));
}

TEST(ControlSocket, PeerOfAnotherUserRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  TempFolder t;
  // mkdtemp makes the folder 0700, which would stop the other user before the socket is reached.
  chmod(t.path.c_str(), 0755);
  tl::ControlServer server;
  const std::string path = t.path + "/copy";
  ASSERT_TRUE(server.Listen(path));
  // Connecting needs write permission on the socket. With this open, only the server's check of
  // the peer is left to refuse the client.
  chmod(path.c_str(), 0777);
  pid_t child = fork();
  if (child == 0) {
    // The group goes first, since after setuid the process may no longer change it. Exit codes: 3
    // no change of user, 4 no connection, 1 an answer came, 0 none did.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    // A plain client that sends its request whoever listens.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), address.sun_path);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(4);
    std::string request = tl::EncodeRequest({tl::ControlOp::kRemove, "doc"});
    // The copy may close the connection before the request is out.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) _exit(0);
    char answer = 0;
    // Only a byte received counts as an answer; a closed connection, an error or the two-second
    // limit gives 0.
    _exit(read(fd, &answer, 1) == 1 ? 1 : 0);
  }
  pollfd p{server.Fd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  std::optional<tl::ControlServer::Connection> accepted = server.Accept();
  EXPECT_FALSE(accepted.has_value()) << "a request of another user was taken";
  // Should the request be taken after all, answering it makes the child exit with 1, so the last
  // check reports it too.
  if (accepted) tl::ControlServer::Answer(*accepted, true);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user got an answer";
}

}  // namespace

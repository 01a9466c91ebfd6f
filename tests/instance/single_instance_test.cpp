// The single-instance service below the GUI: the socket path, the hand-off message both ways,
// the start-up probe against real sockets in /tmp, and the listener loop.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services/single_instance.h"

namespace zen::services {
namespace {

using namespace std::string_literals;
using Args = std::vector<std::string>;

// ---- the socket path ---------------------------------------------------------------------

TEST(SocketPath, ReplacesDotsAndDashesOnly) {
  const struct {
    std::string identifier, expected;
  } cases[] = {
      {"a.b-c", "/tmp/a_b_c_si.sock"},
      {"ai.zentrova.desktop-dev", "/tmp/ai_zentrova_desktop_dev_si.sock"},
      {"x..y--z", "/tmp/x__y__z_si.sock"},
      {"Keep_Case+other/chars é", "/tmp/Keep_Case+other/chars é_si.sock"},
      {"", "/tmp/_si.sock"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(socket_path(c.identifier), c.expected) << c.identifier;
}

// ---- reading and writing the message -------------------------------------------------------

TEST(DecodeHandoff, SplitsAtTheFirstNulPairThenAtEachNul) {
  const struct {
    const char* name;
    std::string bytes;
    std::string cwd;
    Args args;
  } cases[] = {
      {"a launch",
       "/home/u\0\0/usr/bin/zentrova\0--flag"s,
       "/home/u",
       {"/usr/bin/zentrova", "--flag"}},
      {"empty message", "", "", {""}},
      {"no NUL pair: both parts empty", "/home/u\0prog\0arg"s, "", {""}},
      {"text without any NUL", "just text", "", {""}},
      {"only the separator", "\0\0"s, "", {""}},
      {"empty working directory", "\0\0prog"s, "", {"prog"}},
      {"adjacent NULs inside the arguments", "/w\0\0a\0\0b"s, "/w", {"a", "", "b"}},
      {"the first pair wins", "/w\0\0\0\0"s, "/w", {"", "", ""}},
      {"three NULs after the directory", "/w\0\0\0x"s, "/w", {"", "x"}},
      {"trailing NUL gives a last empty argument", "/w\0\0prog\0"s, "/w", {"prog", ""}},
      {"a single NUL stays in the directory", "a\0b\0\0c"s, "a\0b"s, {"c"}},
      {"multi-byte text",
       "/tmp/é\0\0zentrova://auth?t=€\0💬"s,
       "/tmp/é",
       {"zentrova://auth?t=€", "💬"}},
  };
  for (const auto& c : cases) {
    auto h = decode_handoff(c.bytes);
    ASSERT_TRUE(h.has_value()) << c.name;
    EXPECT_EQ(h->cwd, c.cwd) << c.name;
    EXPECT_EQ(h->args, c.args) << c.name;
  }
}

// The whole message must be UTF-8: a bad byte anywhere drops it, the separator included.
TEST(DecodeHandoff, DropsAnythingThatIsNotUtf8) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a stray byte in the directory", "/home/\xFF\0\0prog"s},
      {"a stray byte in an argument", "/w\0\0prog\0\x80"s},
      {"a message with no separator", "\xFE"},
      {"a truncated sequence at the end", "/w\0\0prog\xC3"s},
      {"a sequence cut by the separator", "/w\xE2\x82\0\0prog"s},
      {"overlong NUL (a hidden separator)", "/w\xC0\x80\xC0\x80prog"},
      {"overlong slash, two bytes", "\xC0\xAF"},
      {"overlong slash, three bytes", "\xE0\x80\xAF"},
      {"overlong slash, four bytes", "\xF0\x80\x80\xAF"},
      {"lowest overlong lead byte C1", "\xC1\xBF"},
      {"high surrogate", "\xED\xA0\x80"},
      {"low surrogate", "\xED\xBF\xBF"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"lead byte F5", "\xF5\x80\x80\x80"},
      {"five-byte form", "\xF8\x88\x80\x80\x80"},
      {"continuation missing its second byte", "\xE2\x28\xA1"},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(decode_handoff(c.bytes).has_value()) << c.name;
}

TEST(DecodeHandoff, AcceptsTheUtf8Boundaries) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"U+0080", "\xC2\x80"},
      {"U+07FF", "\xDF\xBF"},
      {"U+0800", "\xE0\xA0\x80"},
      {"U+D7FF", "\xED\x9F\xBF"},
      {"U+E000", "\xEE\x80\x80"},
      {"U+FFFD", "\xEF\xBF\xBD"},
      {"U+10000", "\xF0\x90\x80\x80"},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF"},
      {"DEL and controls", "\x7F\x01\x1F"},
  };
  for (const auto& c : cases) {
    auto h = decode_handoff("/w\0\0"s + c.bytes);
    ASSERT_TRUE(h.has_value()) << c.name;
    EXPECT_EQ(h->args, Args{c.bytes}) << c.name;
  }
}

TEST(EncodeHandoff, WritesDirectoryPairAndArgumentsWithoutATrailingNul) {
  EXPECT_EQ(encode_handoff("/home/u", {"/usr/bin/zentrova", "zentrova://auth?token=a+b"}),
            "/home/u\0\0/usr/bin/zentrova\0zentrova://auth?token=a+b"s);
  EXPECT_EQ(encode_handoff("/w", {"prog"}), "/w\0\0prog"s);
  EXPECT_EQ(encode_handoff("", {}), "\0\0"s);
  EXPECT_EQ(encode_handoff("/w", {"prog", ""}), "/w\0\0prog\0"s);
}

// The message carries text only: a directory that is not UTF-8 is sent empty, and what is not
// UTF-8 in an argument is sent as U+FFFD (one per maximal subpart, as a decoder of the
// encoding standard does), so that the receiver does not drop the lot.
TEST(EncodeHandoff, KeepsTheMessageUtf8) {
  EXPECT_EQ(encode_handoff("/home/\xFF", {"prog"}), "\0\0prog"s);
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    const char* name;
    std::string arg, sent;
  } cases[] = {
      {"a stray byte",
       "a\xFF"
       "b",
       "a" + fffd + "b"},
      {"a lone lead byte at the end", "\xC3", fffd},
      {"a truncated sequence is one", "\xC3\xA9\xE2\x82", "\xC3\xA9" + fffd},
      {"a sequence cut by ASCII", "\xF0\x9F\x92(", fffd + "("},
      {"a surrogate is three", "\xED\xA0\x80", fffd + fffd + fffd},
      {"an overlong form is two", "\xC0\xAF", fffd + fffd},
      {"a lone continuation byte", "\x80x", fffd + "x"},
      {"valid text stays", "zentrova://auth?é", "zentrova://auth?é"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_handoff("/w", {"prog", c.arg}), "/w\0\0prog\0"s + c.sent) << c.name;
  }
}

TEST(EncodeHandoff, RoundTripsThroughTheReader) {
  const struct {
    std::string cwd;
    Args args;
  } cases[] = {
      {"/home/u", {"/usr/bin/zentrova"}},
      {"", {"prog", "zentrova://auth?token=a+b%2Bc"}},
      {"/tmp/é €", {"prog", "", "", "last"}},
      {"/", {""}},
  };
  for (const auto& c : cases) {
    auto h = decode_handoff(encode_handoff(c.cwd, c.args));
    ASSERT_TRUE(h.has_value()) << c.cwd;
    EXPECT_EQ(h->cwd, c.cwd);
    EXPECT_EQ(h->args, c.args);
  }
}

// ---- real sockets ------------------------------------------------------------------------

// A socket path of this test process's own, removed (with its lock file) at the end.
class TempPath {
 public:
  TempPath() {
    static std::atomic<int> counter{0};
    path_ = "/tmp/zen_si_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) +
            "_si.sock";
    ::unlink(path_.c_str());
  }
  ~TempPath() {
    ::unlink(path_.c_str());
    ::unlink((path_ + ".lock").c_str());
  }
  const std::string& str() const { return path_; }

 private:
  std::string path_;
};

sockaddr_un address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return addr;
}

int listen_at(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto addr = address(path);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Connects, writes `bytes` and closes: what another launch does.
bool send_message(const std::string& path, const std::string& bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto addr = address(path);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  ::close(fd);
  return ok;
}

std::string read_until_closed(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    out.append(buf, size_t(n));
  return out;
}

bool is_socket(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::optional<uid_t> nobody() {
  if (::geteuid() != 0) return std::nullopt;
  const passwd* pw = ::getpwnam("nobody");
  if (pw == nullptr) return std::nullopt;
  return pw->pw_uid;
}

// Runs `body` in a child process under the user "nobody"; returns its pid. The child reports
// through `report` (one byte per event) and exits when `body` returns.
template <typename Body>
pid_t as_nobody(uid_t uid, Body body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(uid) != 0) ::_exit(90);
    ::_exit(body());
  }
  return pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Probe, BecomesPrimaryWhenNoFileIsThere) {
  TempPath path;
  int listener = -1;
  ASSERT_EQ(SingleInstance::probe(path.str(), "unused", &listener), ProbeOutcome::primary);
  EXPECT_TRUE(is_socket(path.str()));
  // The returned socket listens: a later launch reaches it.
  ASSERT_TRUE(send_message(path.str(), "hello"));
  int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(conn, 0);
  EXPECT_EQ(read_until_closed(conn), "hello");
  ::close(conn);
  ::close(listener);
}

// An instance that ended without its clean-up leaves a bound socket that nobody listens on,
// or something else leaves a plain file: connect is refused, the file is replaced.
TEST(Probe, RecoversAStaleFile) {
  const struct {
    const char* name;
    void (*make)(const std::string&);
  } cases[] = {
      {"socket nobody listens on",
       [](const std::string& p) {
         int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         auto addr = address(p);
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         ::close(fd);
       }},
      {"plain file",
       [](const std::string& p) { ::close(::open(p.c_str(), O_CREAT | O_WRONLY, 0600)); }},
  };
  for (const auto& c : cases) {
    TempPath path;
    c.make(path.str());
    int listener = -1;
    ASSERT_EQ(SingleInstance::probe(path.str(), "m", &listener), ProbeOutcome::primary) << c.name;
    EXPECT_TRUE(is_socket(path.str())) << c.name;
    EXPECT_TRUE(send_message(path.str(), "x")) << c.name;
    ::close(listener);
  }
}

TEST(Probe, HandsTheMessageToARunningInstance) {
  TempPath path;
  int server = listen_at(path.str());
  ASSERT_GE(server, 0);
  const std::string message = encode_handoff("/home/u", {"prog", "zentrova://auth?token=t"});
  int listener = -1;
  EXPECT_EQ(SingleInstance::probe(path.str(), message, &listener), ProbeOutcome::handed_off);
  EXPECT_EQ(listener, -1);
  int conn = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(conn, 0);
  EXPECT_EQ(read_until_closed(conn), message);  // all of it, then the close
  ::close(conn);
  ::close(server);
}

// A path longer than a socket address holds, or one with a NUL, cannot be probed: the launch
// runs on its own and leaves nothing behind. 103 bytes is still fine.
TEST(Probe, PathLimits) {
  const std::string base = "/tmp/zen_si_len_" + std::to_string(::getpid()) + "_";
  auto of_length = [&](std::size_t n) { return base + std::string(n - base.size(), 'x'); };
  const std::string exact = of_length(103), too_long = of_length(104);
  ASSERT_EQ(exact.size(), 103u);

  int listener = -1;
  EXPECT_EQ(SingleInstance::probe(too_long, "m", &listener), ProbeOutcome::independent);
  EXPECT_EQ(::access(too_long.c_str(), F_OK), -1);
  EXPECT_EQ(::access((too_long + ".lock").c_str(), F_OK), -1);

  const std::string with_nul = "/tmp/zen_si_nul\0x_si.sock"s;
  EXPECT_EQ(SingleInstance::probe(with_nul, "m", &listener), ProbeOutcome::independent);
  EXPECT_EQ(listener, -1);

  EXPECT_EQ(SingleInstance::probe(exact, "m", &listener), ProbeOutcome::primary);
  EXPECT_TRUE(is_socket(exact));
  ::close(listener);
  ::unlink(exact.c_str());
  ::unlink((exact + ".lock").c_str());
}

// Failures other than "no file" and "refused" leave the launch independent, without a
// listener and without touching the path.
TEST(Probe, OtherConnectFailuresRunIndependent) {
  TempPath file;
  ::close(::open(file.str().c_str(), O_CREAT | O_WRONLY, 0600));
  const std::string under_a_file = file.str() + "/x_si.sock";  // ENOTDIR
  int listener = -1;
  EXPECT_EQ(SingleInstance::probe(under_a_file, "m", &listener), ProbeOutcome::independent);
  EXPECT_EQ(listener, -1);
}

// The running instance takes the connection and closes it without reading: the message
// cannot be written whole, so this launch runs independent instead of exiting.
TEST(Probe, AMessageThatCannotBeWrittenRunsIndependent) {
  TempPath path;
  int server = listen_at(path.str());
  ASSERT_GE(server, 0);
  std::thread closer([server] {
    int conn = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(conn);
  });
  const std::string large(8 << 20, 'a');  // far more than a socket buffer
  int listener = -1;
  EXPECT_EQ(SingleInstance::probe(path.str(), large, &listener), ProbeOutcome::independent);
  closer.join();
  ::close(server);
}

// Another user's instance listens at the path (the path is the same for every user): the
// launch does not hand over to it, sends it nothing and runs independent.
TEST(Probe, AListenerOfAnotherUserGetsNothing) {
  auto uid = nobody();
  if (!uid) GTEST_SKIP() << "needs root and the user nobody";
  TempPath path;
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const std::string p = path.str();
  pid_t child = as_nobody(*uid, [&] {
    int server = listen_at(p);
    if (server < 0) return 91;
    ::chmod(p.c_str(), 0777);
    char byte = 1;
    (void)!::write(ready[1], &byte, 1);
    (void)!::read(done[0], &byte, 1);  // the probe is over
    // Whatever connected must have sent nothing.
    pollfd pfd{server, POLLIN, 0};
    if (::poll(&pfd, 1, 0) <= 0) return 0;
    int conn = ::accept(server, nullptr, nullptr);
    char buf[64];
    return ::read(conn, buf, sizeof buf) == 0 ? 0 : 92;
  });
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  int listener = -1;
  EXPECT_EQ(SingleInstance::probe(p, "/w\0\0prog"s, &listener), ProbeOutcome::independent);
  EXPECT_EQ(listener, -1);
  (void)!::write(done[1], &byte, 1);
  EXPECT_EQ(wait_exit(child), 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]})
    ::close(fd);
}

// Launches at the same moment: exactly one becomes primary and the others hand over to it,
// whether the path starts empty or holds a stale socket (both see "refused" and would
// otherwise both bind). The race is narrow, so it is run a number of times.
TEST(Probe, SimultaneousLaunchesLeaveOnePrimary) {
  constexpr int kLaunches = 8;
  for (int round = 0; round < 20; ++round) {
    const bool stale = round % 2 == 1;
    SCOPED_TRACE(stale ? "stale socket" : "no file");
    TempPath path;
    if (stale) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      auto addr = address(path.str());
      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
      ::close(fd);
    }
    int go[2], result[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(result), 0);
    const std::string p = path.str();
    std::vector<pid_t> children;
    for (int i = 0; i < kLaunches; ++i) {
      pid_t pid = ::fork();
      if (pid == 0) {
        char byte;
        (void)!::read(go[0], &byte, 1);
        int listener = -1;
        auto outcome = SingleInstance::probe(p, "/w\0\0prog"s, &listener);
        if (outcome == ProbeOutcome::handed_off) ::_exit(0);
        if (outcome != ProbeOutcome::primary) ::_exit(3);
        // The primary counts the hand-offs that reach it.
        char count = 0;
        pollfd pfd{listener, POLLIN, 0};
        while (count < kLaunches - 1 && ::poll(&pfd, 1, 10000) == 1) {
          int conn = ::accept(listener, nullptr, nullptr);
          if (read_until_closed(conn) == "/w\0\0prog"s) ++count;
          ::close(conn);
        }
        (void)!::write(result[1], &count, 1);
        ::_exit(1);
      }
      children.push_back(pid);
    }
    const std::string all(kLaunches, 'g');
    ASSERT_EQ(::write(go[1], all.data(), all.size()), ssize_t(all.size()));
    int primaries = 0, handed_off = 0;
    for (pid_t pid : children) {
      int code = wait_exit(pid);
      primaries += code == 1;
      handed_off += code == 0;
    }
    ASSERT_EQ(primaries, 1);
    ASSERT_EQ(handed_off, kLaunches - 1);
    char count = 0;
    pollfd pfd{result[0], POLLIN, 0};
    if (::poll(&pfd, 1, 0) == 1) (void)!::read(result[0], &count, 1);
    for (int fd : {go[0], go[1], result[0], result[1]})
      ::close(fd);
    ASSERT_EQ(count, kLaunches - 1);
  }
}

// The probe waits for a launch that holds the lock beside the socket, but not for ever: a
// holder that is not a launch (anyone who can read the file can take it) only delays it.
TEST(Probe, WaitsForTheLockWithinABound) {
  TempPath path;
  int lock = ::open((path.str() + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  const std::string p = path.str();
  pid_t child = ::fork();
  if (child == 0) {
    int listener = -1;
    ::_exit(SingleInstance::probe(p, "m", &listener) == ProbeOutcome::primary ? 0 : 1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(is_socket(p)) << "the probe went ahead while the lock was held";
  // Still held: the probe gives up waiting and goes on.
  EXPECT_EQ(wait_exit(child), 0);
  EXPECT_TRUE(is_socket(p));
  ::close(lock);
}

// ---- the listener ------------------------------------------------------------------------

// A primary with its listener loop on a thread; the messages it passes on, in order.
class Served {
 public:
  explicit Served(std::chrono::milliseconds read_timeout = std::chrono::seconds(5)) {
    EXPECT_EQ(SingleInstance::probe(path_.str(), "", &listener_), ProbeOutcome::primary);
    thread_ = std::thread([this, read_timeout] {
      SingleInstance::serve(
          listener_,
          [this](HandOff h) {
            std::lock_guard lock(mutex_);
            got_.push_back(std::move(h));
            changed_.notify_all();
          },
          read_timeout);
    });
  }
  ~Served() {
    // Shutting the listener down wakes the accept and ends the loop.
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  const std::string& path() const { return path_.str(); }

  // Waits for the `n`th message (1-based); nullopt if it does not come.
  std::optional<HandOff> nth(std::size_t n) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return got_.size() >= n; })) {
      return std::nullopt;
    }
    return got_[n - 1];
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return got_.size();
  }

 private:
  TempPath path_;
  int listener_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<HandOff> got_;
};

// Bad messages are dropped one by one and the loop goes on; each good one arrives, in the
// order the connections came.
TEST(Serve, PassesGoodMessagesOnInOrderAndDropsBadOnes) {
  Served served;
  ASSERT_TRUE(send_message(served.path(), "/home/u\0\0prog\0zentrova://auth?token=1"s));
  ASSERT_TRUE(send_message(served.path(), "/home/u\0\0prog\xFF"s));  // not UTF-8
  ASSERT_TRUE(send_message(served.path(), ""));                      // connect and close
  ASSERT_TRUE(send_message(served.path(), "no separator"));

  auto first = served.nth(1), second = served.nth(2), third = served.nth(3);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->cwd, "/home/u");
  EXPECT_EQ(first->args, (Args{"prog", "zentrova://auth?token=1"}));
  EXPECT_EQ(second->cwd, "");
  EXPECT_EQ(second->args, Args{""});
  EXPECT_EQ(third->cwd, "");
  EXPECT_EQ(third->args, Args{""});
  ASSERT_TRUE(send_message(served.path(), "/last\0\0p"s));
  auto fourth = served.nth(4);
  ASSERT_TRUE(fourth);
  EXPECT_EQ(fourth->cwd, "/last");  // the bad one was not counted
}

// A sender that connects and then neither writes nor closes is dropped after the read
// timeout; it does not hold the hand-offs behind it.
TEST(Serve, AStalledSenderIsDropped) {
  Served served(std::chrono::milliseconds(300));
  int stalled = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto addr = address(served.path());
  ASSERT_EQ(::connect(stalled, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::send(stalled, "/half", 5, MSG_NOSIGNAL), 5);
  ASSERT_TRUE(send_message(served.path(), "/next\0\0p"s));
  auto first = served.nth(1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->cwd, "/next");
  ::close(stalled);
  EXPECT_EQ(served.count(), 1u);
}

// A process of another user that connects to our listener is closed unread: its valid
// message never reaches the callback, and the loop serves the next launch.
TEST(Serve, APeerOfAnotherUserIsClosedUnread) {
  auto uid = nobody();
  if (!uid) GTEST_SKIP() << "needs root and the user nobody";
  Served served;
  ::chmod(served.path().c_str(), 0777);  // let the other user connect at all
  const std::string p = served.path();
  pid_t child = as_nobody(*uid, [&] {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    auto addr = address(p);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 91;
    // The listener may close before this write (a broken pipe): that is the point.
    const std::string m = "/intruder\0\0prog"s;
    (void)::send(fd, m.data(), m.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    // Closed unread: the peer sees the end (or a reset) and never an answer.
    char buf[1];
    return ::read(fd, buf, 1) <= 0 ? 0 : 93;
  });
  EXPECT_EQ(wait_exit(child), 0);
  ASSERT_TRUE(send_message(served.path(), "/mine\0\0p"s));
  auto first = served.nth(1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->cwd, "/mine");
  EXPECT_EQ(served.count(), 1u);
}

}  // namespace
}  // namespace zen::services

// The stub over real TCP on the loopback: the listening address, a debugger connecting
// to an ephemeral port, Ctrl-C while the core runs (alone or in the write of its `c`), a
// run with and without one, a debugger that stops reading, a second one, and the waits
// for the debugger ended by a stop request.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "fake_target.h"
#include "sim/debug/debug_session.h"
#include "stub_fixture.h"
#include "sim/debug/gdb_stub.h"
#include "sim/debug/rsp_framing.h"
#include "sim/debug/tcp_channel.h"

namespace {

using namespace debugtest;
using sim::debug::frame;

TEST(ListenAddress, LoopbackOnly)
{
  struct Case
  {
    const char *text;
    int port; // -1: refused
    // Part of the message expected with a refusal; accepted rows leave it empty and it is not
    // looked at.
    const char *error = "";
  };
  // Port 0 is accepted and leaves the choice to the system. 65535 and 65536 are the two sides of
  // the 16-bit limit.
  const Case cases[] = {
      {"3333", 3333},
      {":3333", 3333},
      {"localhost:3333", 3333},
      {"127.0.0.1:0", 0},
      {"65535", 65535},
      {"0.0.0.0:3333", -1, "127.0.0.1 only"},
      {"192.168.1.5:1234", -1, "127.0.0.1 only"},
      {"[::]:3333", -1, "127.0.0.1 only"},
      {"65536", -1, "not a TCP port"},
      {"33x", -1, "not a TCP port"},
      {"", -1, "not a TCP port"},
      {"localhost:", -1, "not a TCP port"},
  };
  for (const Case &c : cases) {
    std::string error;
    const auto port = sim::debug::parse_listen_address(c.text, error);
    if (c.port < 0) {
      EXPECT_FALSE(port) << c.text;
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
    } else {
      EXPECT_EQ(port, std::optional<std::uint16_t>(std::uint16_t(c.port))) << c.text;
    }
  }
}

// The debugger's end of a connection; every wait is bounded.
class Client
{
public:
  // A failed connect is only recorded, for the test to assert on. The kernel completes the
  // connection from the listen queue, so a test can connect first and call accept afterwards on
  // the same thread.
  explicit Client(std::uint16_t port)
  {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }
  // The `!` counts as a use of the result; a cast to void alone does not quiet GCC's unused-result
  // warning.
  void send(const std::string &bytes) { (void)!::write(fd_, bytes.data(), bytes.size()); }
  // Reads until `expected` has arrived, at most 10 s; returns what came.
  std::string receive_until(const std::string &expected)
  {
    // Bytes gather across reads because TCP may split a reply anywhere. A timeout, a closed
    // connection or an error returns what came so far, so callers search the result again for the
    // text they need.
    std::string got;
    while (got.find(expected) == std::string::npos) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0)
        break;
      char buf[512];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0)
        break;
      got.append(buf, std::size_t(n));
    }
    return got;
  }
  // Shuts the connection down but keeps the descriptor, which the destructor closes, so it is
  // closed once.
  void close() { ::shutdown(fd_, SHUT_RDWR); }

private:
  int fd_ = -1;
  bool connected_ = false;
};

TEST(TcpStub, ServesOnAnEphemeralPortAndStopsOnCtrlC)
{
  sim::debug::TcpListener listener(0);
  ASSERT_NE(listener.port(), 0);
  FakeTarget target(CoreModel::CortexM4, ~0ull); // runs until stopped
  Client client(listener.port());
  ASSERT_TRUE(client.connected());
  auto connection = listener.accept(10000);
  ASSERT_TRUE(connection);

  sim::debug::GdbStub stub(target, *connection, true);
  // Starts as a value the test does not expect, so the final check proves that drive() returned
  // Disconnected. The server thread writes it and the test reads it only after the join.
  sim::debug::GdbStub::Command end = sim::debug::GdbStub::Command::Kill;
  std::thread server([&] { end = drive(stub, target); });
  client.send(frame("?"));
  // The '+' acknowledging the request must come directly before the reply. The checksum is 0x53 +
  // 0x30 + 0x35 = 0xb8.
  EXPECT_NE(client.receive_until("$S05#b8").find("+$S05#b8"), std::string::npos);
  client.send("+" + frame("c"));
  // Exactly "+": the continue is acknowledged and no stop reply comes with it, as the core is now
  // running.
  EXPECT_EQ(client.receive_until("+"), "+");
  client.send("\x03");
  // Signal 2 is SIGINT, where the first stop reported 5, SIGTRAP.
  EXPECT_NE(client.receive_until("$T02#b6").find("$T02#b6"), std::string::npos);
  // Ends drive() on the server thread; the join after it would otherwise wait for ever.
  client.close();
  server.join();
  EXPECT_EQ(end, sim::debug::GdbStub::Command::Disconnected);
}

TEST(TcpStub, ACtrlCInTheSameWriteAsTheContinueIsKept)
{
  sim::debug::TcpListener listener(0);
  FakeTarget target(CoreModel::CortexM4, ~0ull);
  Client client(listener.port());
  auto connection = listener.accept(10000);
  ASSERT_TRUE(connection);
  sim::debug::GdbStub stub(target, *connection, true);
  std::thread server([&] { drive(stub, target); });
  // The answer has to be the plain S05, with no T02 for the early Ctrl-C.
  client.send("\x03" + frame("?")); // a Ctrl-C while stopped asks for nothing
  EXPECT_NE(client.receive_until("$S05#b8").find("$S05#b8"), std::string::npos);
  // The 0x03 can reach the stub together with the `c`, before the core has started. If it were
  // lost, nothing else would stop this target and no T02 would come.
  client.send("+" + frame("c") + "\x03");
  EXPECT_NE(client.receive_until("$T02#b6").find("$T02#b6"), std::string::npos);
  client.close();
  server.join();
}

TEST(TcpStub, ADebuggerThatStopsReadingIsDroppedNotWaitedFor)
{
  sim::debug::TcpListener listener(0);
  FakeTarget target(CoreModel::CortexM4, ~0ull);
  Client client(listener.port());
  auto connection = listener.accept(10000);
  ASSERT_TRUE(connection);
  // Bounds how long the stub's send may block once the client's unread replies fill the buffers;
  // this is what lets drive() return.
  connection->set_send_timeout(200);
  sim::debug::GdbStub stub(target, *connection, true);
  sim::debug::GdbStub::Command end = sim::debug::GdbStub::Command::Continue;
  std::thread server([&] { end = drive(stub, target); });
  // Memory reads until the socket's buffers are full; the client never reads a reply.
  std::string requests;
  // Each request asks for 0x800 = 2048 bytes, 4096 hex digits in the reply, so one batch of 64
  // calls for about 256 KiB.
  for (int i = 0; i < 64; ++i)
    requests += frame("m20000000,800");
  for (int i = 0; i < 400 && !stub.closed(); ++i) {
    client.send(requests);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  server.join();
  EXPECT_EQ(end, sim::debug::GdbStub::Command::Disconnected);
}

TEST(TcpStub, ASecondListenerOnATakenPortSaysWhy)
{
  sim::debug::TcpListener first(0);
  try {
    // `first` still holds the port, so this constructor has to throw; reaching the next line is
    // the failure.
    sim::debug::TcpListener second(first.port());
    FAIL() << "bound twice";
  } catch (const std::runtime_error &e) {
    EXPECT_NE(std::string(e.what()).find("cannot listen for the debugger on 127.0.0.1:" +
                                         std::to_string(first.port())),
              std::string::npos)
        << e.what();
  }
}

TEST(TcpStub, AcceptTimesOutWithNoDebugger)
{
  sim::debug::TcpListener listener(0);
  EXPECT_FALSE(listener.accept(10));
}

TEST(DebugSession, WithoutWaitingTheRunGoesToItsEnd)
{
  FakeTarget target(CoreModel::CortexM3, 5000);
  std::vector<std::string> said;
  sim::debug::DebugSession session(target, 0, false, [&](const std::string &s) { said.push_back(s); });
  EXPECT_EQ(target.run(session), 0);
  EXPECT_EQ(target.instructions, 5000u);
  ASSERT_FALSE(said.empty());
  // Port 0 was asked for, so the message must name the port actually bound.
  EXPECT_NE(said[0].find("127.0.0.1:" + std::to_string(session.port())), std::string::npos);
}

TEST(DebugSession, WaitsForTheDebuggerThenRunsOnAfterDetach)
{
  FakeTarget target(CoreModel::CortexM3, 5000);
  sim::debug::DebugSession session(target, 0, true, [](const std::string &) {});
  // Neither 0 (ran to its end) nor -1 (ended by the debugger), so the check shows that run()
  // returned.
  int result = -2;
  std::thread run([&] { result = target.run(session); });
  Client client(session.port());
  ASSERT_TRUE(client.connected());
  // Register 0xf is the PC, sent in target byte order: 00000008 is 0x08000000.
  client.send(frame("pf"));
  EXPECT_NE(client.receive_until("#").find("$00000008#"), std::string::npos); // nothing ran yet
  // Both packets go in one write, and the replies are expected back to back with no '+' between
  // them.
  client.send("+" + frame("Z0,8000100,2") + frame("D"));
  EXPECT_NE(client.receive_until("$OK#9a$OK#9a").find("$OK#9a$OK#9a"), std::string::npos);
  client.close();
  run.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(target.instructions, 5000u); // not stopped by the breakpoint left behind
}

TEST(DebugSession, TheDebuggerCanEndTheRun)
{
  FakeTarget target(CoreModel::CortexM3, 5000);
  sim::debug::DebugSession session(target, 0, true, [](const std::string &) {});
  int result = -2;
  std::thread run([&] { result = target.run(session); });
  Client client(session.port());
  ASSERT_TRUE(client.connected());
  // A kill gets no reply packet, only the '+', so that is what the test waits for before closing.
  client.send(frame("k"));
  client.receive_until("+");
  client.close();
  run.join();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(target.instructions, 0u);
}

TEST(DebugSession, ADebuggerAttachingStopsTheRunningCore)
{
  FakeTarget target(CoreModel::CortexM3, 2'000'000'000); // far longer than the test
  sim::debug::DebugSession session(target, 0, false, [](const std::string &) {});
  int result = -2;
  std::thread run([&] { result = target.run(session); });
  Client client(session.port());
  ASSERT_TRUE(client.connected());
  client.send(frame("qAttached"));
  EXPECT_NE(client.receive_until("$1#31").find("$1#31"), std::string::npos); // attached to a running board
  client.send("+" + frame("?"));
  // T02 and not S05: the attach interrupted a core that was already running.
  EXPECT_NE(client.receive_until("$T02#b6").find("$T02#b6"), std::string::npos);
  client.send("+" + frame("k"));
  client.receive_until("+");
  client.close();
  run.join();
  EXPECT_EQ(result, -1);
}

TEST(DebugSession, ASecondDebuggerIsToldThatOneIsAttached)
{
  FakeTarget target(CoreModel::CortexM3, 5000);
  // Declared before the session, whose callback refers to both. The callback can run off the
  // test's thread, hence the mutex.
  std::vector<std::string> said;
  std::mutex said_mutex;
  sim::debug::DebugSession session(target, 0, true, [&](const std::string &s) {
    const std::lock_guard lock(said_mutex);
    said.push_back(s);
  });
  std::thread run([&] { target.run(session); });
  Client first(session.port());
  first.send(frame("?"));
  // Waiting for this reply makes sure the first debugger is being served before the second
  // connects.
  EXPECT_NE(first.receive_until("$S05#b8").find("$S05#b8"), std::string::npos);
  Client second(session.port());
  // The second client sends nothing: the refusal comes unasked.
  EXPECT_NE(second.receive_until("one at a time").find("$E.another debugger is attached"), std::string::npos);
  first.send("+" + frame("k"));
  first.receive_until("+");
  first.close();
  run.join();
  const std::lock_guard lock(said_mutex);
  EXPECT_NE(std::find(said.begin(), said.end(), "a second debugger refused: one at a time"), said.end());
}

// A signal while the run waits for its debugger, or while one has it stopped: the wait
// ends and the run goes on to its next look at its stop request.
TEST(DebugSession, AStopRequestEndsEveryWaitForTheDebugger)
{
  for (const bool attached : {false, true}) {
    FakeTarget target(CoreModel::CortexM3, 5000);
    sim::debug::DebugSession session(target, 0, true, [](const std::string &) {});
    // Set by the test's thread and read through the callback by the session, hence atomic.
    std::atomic<bool> interrupted{false};
    session.set_interrupted([&] { return interrupted.load(); });
    int result = -2;
    std::thread run([&] { result = target.run(session); });
    std::optional<Client> client;
    if (attached) {
      // Built in place: the destructor closes the descriptor, so copying in a temporary would
      // leave the copy with a closed one.
      client.emplace(session.port());
      client->send(frame("?")); // and nothing more: the core stays stopped
      EXPECT_NE(client->receive_until("$S05#b8").find("$S05#b8"), std::string::npos);
    }
    // With no client this may come before the run has begun to wait; the outcome must be the same.
    interrupted = true;
    run.join();
    // 0 and not -1: the request ends the wait, not the run, and this target executes all its 5000
    // instructions.
    EXPECT_EQ(result, 0) << (attached ? "stopped in the debugger" : "waiting for it");
    EXPECT_EQ(target.instructions, 5000u);
  }
}

} // namespace

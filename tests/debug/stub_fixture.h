// A stub serving a fake target through a scripted channel, and the debugger's view of
// what came back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripted_channel.h"
#include "fake_target.h"
#include "sim/debug/gdb_stub.h"
#include "sim/debug/rsp_framing.h"

namespace debugtest {

// Splits what the stub wrote into "+", "-" and packet payloads, checking each checksum.
inline std::vector<std::string> split_replies(const std::string &bytes)
{
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == '+' || bytes[i] == '-') {
      out.emplace_back(1, bytes[i++]);
      continue;
    }
    const auto hash = bytes.find('#', i);
    if (bytes[i] != '$' || hash == std::string::npos || hash + 3 > bytes.size()) {
      ADD_FAILURE() << "not a packet at " << i << ": " << bytes.substr(i);
      break;
    }
    const std::string payload = bytes.substr(i + 1, hash - i - 1);
    EXPECT_EQ(sim::debug::frame(payload), bytes.substr(i, hash + 3 - i)) << "checksum of " << payload;
    out.push_back(payload);
    i = hash + 3;
  }
  return out;
}

// Drops the acknowledgements.
inline std::vector<std::string> packets_only(const std::vector<std::string> &replies)
{
  std::vector<std::string> out;
  for (const std::string &r : replies)
    if (r != "+" && r != "-")
      out.push_back(r);
  return out;
}

// Runs the fake core as the stub's commands say, until the debugger leaves or the script ends.
inline sim::debug::GdbStub::Command drive(sim::debug::GdbStub &stub, FakeTarget &target)
{
  using Command = sim::debug::GdbStub::Command;
  for (;;) {
    const Command c = stub.serve_until_resume();
    if (c != Command::Continue && c != Command::Step)
      return c;
    const auto stop = target.resume(c == Command::Step, [&] { return stub.interrupt_requested(); });
    if (stop)
      stub.report_stop(*stop);
    else
      stub.report_exit(0);
  }
}

class StubTest : public ::testing::Test
{
protected:
  explicit StubTest(CoreModel core = CoreModel::CortexM4, std::uint64_t end_after = 1'000'000)
      : target(core, end_after)
  {
  }

  // Sends each payload as one packet, serves until the script ends, and returns the
  // stub's packets (acknowledgements dropped).
  std::vector<std::string> exchange(const std::vector<std::string> &payloads)
  {
    for (const std::string &p : payloads)
      channel.send(sim::debug::frame(p));
    last_command = drive(stub, target);
    auto replies = packets_only(split_replies(channel.received));
    channel.received.clear();
    return replies;
  }
  std::string ask(const std::string &payload)
  {
    const auto r = exchange({payload});
    return r.size() == 1 ? r[0] : "<" + std::to_string(r.size()) + " replies>";
  }

  FakeTarget target;
  ScriptedChannel channel;
  sim::debug::GdbStub stub{target, channel, true};
  sim::debug::GdbStub::Command last_command = sim::debug::GdbStub::Command::Disconnected;
};

} // namespace debugtest

// The debugger's stub on any byte stream from a debugger, against a fake core: every reply
// is well framed, the stub never crashes, throws or loops, and the stream's end is the
// connection's. The input is cut at each NUL into the stub's reads; a piece that starts
// with Ctrl-C (0x03) comes while the core runs.
#include <string>
#include <string_view>

#include "fake_target.h"
#include "fuzz_target.h"
#include "scripted_channel.h"
#include "sim/debug/gdb_stub.h"

namespace {

// '+', '-' and "$payload#cs" with the right checksum, and nothing else.
bool well_framed(std::string_view bytes)
{
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == '+' || bytes[i] == '-') {
      ++i;
      continue;
    }
    const std::size_t hash = bytes.find('#', i);
    if (bytes[i] != '$' || hash == std::string_view::npos || hash + 3 > bytes.size())
      return false;
    if (sim::debug::frame(bytes.substr(i + 1, hash - i - 1)) != bytes.substr(i, hash + 3 - i))
      return false;
    i = hash + 3;
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  using Command = sim::debug::GdbStub::Command;
  // The checksum of each "$...#cs" is put right, as a debugger sends it (a mutation
  // rarely keeps one, and the stub rightly drops a packet whose checksum is wrong).
  std::string input(reinterpret_cast<const char *>(data), size);
  for (std::size_t dollar = input.find('$'); dollar != std::string::npos; dollar = input.find('$', dollar + 1)) {
    const std::size_t hash = input.find('#', dollar + 1);
    if (hash == std::string::npos || hash + 2 >= input.size())
      break;
    const std::string framed = sim::debug::frame(std::string_view(input).substr(dollar + 1, hash - dollar - 1));
    input.replace(hash + 1, 2, framed.substr(framed.size() - 2));
  }
  debugtest::ScriptedChannel channel;
  for (std::size_t from = 0; from <= input.size();) {
    const std::size_t nul = std::min(input.find('\0', from), input.size());
    std::string piece = input.substr(from, nul - from);
    if (!piece.empty() && piece[0] == '\x03')
      channel.send_while_running(std::move(piece));
    else if (!piece.empty())
      channel.send(std::move(piece));
    from = nul + 1;
  }
  debugtest::FakeTarget target(size % 2 ? sim::debug::CoreModel::CortexM4 : sim::debug::CoreModel::CortexM3,
                               20'000);
  sim::debug::GdbStub stub(target, channel, true);
  for (int resumes = 0;; ++resumes) {
    fuzz_check(resumes <= 1 + int(size), "the stub resumes the core more often than it was asked");
    const Command c = stub.serve_until_resume();
    if (c != Command::Continue && c != Command::Step)
      break;
    const auto stop = target.resume(c == Command::Step, [&] { return stub.interrupt_requested(); });
    if (!stop) {
      stub.report_exit(0);
      stub.serve_after_exit(0);
      break;
    }
    stub.report_stop(*stop);
  }
  fuzz_check(well_framed(channel.received), "a reply that is not a well-framed packet");
  return 0;
}

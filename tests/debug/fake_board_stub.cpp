// The fake target behind the real stub on an ephemeral loopback port, for the installed
// debugger to drive: prints "port N", serves, and exits with the run's exit code.
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "fake_target.h"
#include "sim/debug/debug_session.h"

int main(int argc, char **argv)
{
  const bool m3 = argc > 1 && std::strcmp(argv[1], "m3") == 0;
  debugtest::FakeTarget target(m3 ? sim::debug::CoreModel::CortexM3 : sim::debug::CoreModel::CortexM4,
                               100000);
  try {
    sim::debug::DebugSession session(
        target, 0, true, [](const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    std::printf("port %u\n", unsigned(session.port()));
    std::fflush(stdout);
    const int result = target.run(session);
    std::printf("end %s after %llu instructions\n", result < 0 ? "killed" : "run over",
                (unsigned long long)target.instructions);
    return 0;
  } catch (const std::runtime_error &e) {
    std::fprintf(stderr, "fake_board_stub: %s\n", e.what());
    return 2;
  }
}

// The fake target behind the real stub on an ephemeral loopback port, for the installed
// debugger to drive: prints "port N", serves, and exits with the run's exit code.
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "fake_target.h"
#include "sim/debug/gdb_server.h"

int main(int argc, char **argv)
{
  const bool m3 = argc > 1 && std::strcmp(argv[1], "m3") == 0;
  debugtest::FakeTarget target(m3 ? sim::debug::CoreModel::CortexM3 : sim::debug::CoreModel::CortexM4,
                               100000);
  try {
    sim::debug::GdbServer server(0, true);
    std::printf("port %u\n", unsigned(server.port()));
    std::fflush(stdout);
    const auto end =
        server.run(target, [](const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    std::printf("end %s after %llu instructions\n",
                end == sim::debug::GdbServer::End::Killed ? "killed" : "run over",
                (unsigned long long)target.instructions);
    return 0;
  } catch (const std::runtime_error &e) {
    std::fprintf(stderr, "fake_board_stub: %s\n", e.what());
    return 2;
  }
}

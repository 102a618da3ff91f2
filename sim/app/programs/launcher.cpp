// paneldemo-sim: picks the simulator of the board asked for (each board's firmware is
// linked into a program of its own), or the one of chip images for --image, and runs it
// with the same arguments.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/app/options.h"

int main(int argc, char **argv)
{
  // SIGINT and SIGTERM wait, blocked, for the simulator's handler (the mask and a pending
  // signal survive exec): none is lost in between, none ends the program without its outputs.
  sigset_t both;
  sigemptyset(&both);
  sigaddset(&both, SIGINT);
  sigaddset(&both, SIGTERM);
  sigprocmask(SIG_BLOCK, &both, nullptr);
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const auto options = simapp::parse_options(args, error);
  if (const auto status = simapp::early_exit(options, error))
    return *status;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const auto dir = ec ? std::filesystem::path(argv[0]).parent_path() : self.parent_path();
  const std::string name = options->image.empty() ? options->board : "image";
  const std::string program = (dir / ("paneldemo-sim-" + name)).string();
  std::vector<char *> exec_args;
  exec_args.push_back(const_cast<char *>(program.c_str()));
  for (int i = 1; i < argc; ++i)
    exec_args.push_back(argv[i]);
  exec_args.push_back(nullptr);
  execv(program.c_str(), exec_args.data());
  std::fprintf(stderr, "paneldemo-sim: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
  return 2;
}

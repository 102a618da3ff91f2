// The program's signal handling: a first signal is only noted; a second at once (the
// process group's copy) or a repeated SIGTERM changes nothing; a person's second Ctrl-C
// later ends the program at once, after removing the temporary files being written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "sim/app/run/stop_request.h"
#include "sim/app/run/verdict.h"

namespace {

namespace fs = std::filesystem;

TEST(SignalStop, SignalAtOnceOrSigtermAgainIsOnlyTheFirst)
{
  const simapp::SignalStop signals;
  std::raise(SIGTERM);
  std::raise(SIGINT);
  std::raise(SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  std::raise(SIGTERM);
  EXPECT_EQ(simapp::SignalStop::received(), SIGTERM) << "still running, the first signal noted";
}

TEST(SignalStopDeathTest, SecondCtrlCEndsAtOnceNoTempFiles)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path temporary = fs::temp_directory_path() / (".summary.json.tmp." + std::to_string(::getpid()));
  const fs::path kept = fs::temp_directory_path() / ("kept-" + std::to_string(::getpid()));
  std::ofstream(kept) << "not ours to remove\n";
  EXPECT_EXIT(
      {
        const simapp::SignalStop signals;
        std::ofstream(temporary) << "half a summary";
        const simapp::TemporaryName name(temporary.string());
        std::raise(SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        std::raise(SIGINT);
        std::this_thread::sleep_for(std::chrono::seconds(5));
      },
      ::testing::ExitedWithCode(128 + SIGINT), "a second Ctrl-C: stopped at once");
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_TRUE(fs::exists(kept));
  fs::remove(kept);
}

// The summary's "stop" and "result" tell one story: a signal noted once the run had ended
// by itself (at its last reset, at its time limit) changes neither, one that ended it
// makes both "interrupted".
TEST(SignalStop, ASignalAfterTheRunsEndInterruptsNothing)
{
  using Stop = sim::RunResult::Stop;
  struct Case
  {
    Stop ended_by;
    bool signal;
    const char *stop, *result;
    int status;
  };
  const Case cases[] = {
      {Stop::SystemReset, false, "system reset", "passed", 0},
      {Stop::SystemReset, true, "system reset", "passed", 0},
      {Stop::TimeLimit, true, "time limit", "passed", 0},
      {Stop::Interrupted, true, "interrupted", "interrupted", 143},
  };
  for (const Case &c : cases) {
    simapp::Options o;
    simapp::LoopOutcome outcome;
    outcome.last.stop = c.ended_by;
    if (c.ended_by == Stop::Interrupted)
      outcome.last.why = sim::Interruption::Sigterm;
    outcome.resets = c.ended_by == Stop::SystemReset ? 1 : 0;
    simapp::StopRequest stop;
    if (c.signal)
      stop.request(simapp::StopRequest::Reason::Interrupted, "SIGTERM received", 143);
    const simapp::Expectations expectations;
    const simapp::Verdict v = simapp::decide(o, outcome, stop, expectations, std::nullopt);
    EXPECT_EQ(simapp::stop_word(outcome, stop), c.stop);
    EXPECT_EQ(v.result, c.result) << c.stop << (c.signal ? ", then a signal" : "");
    EXPECT_EQ(v.exit_status, c.status) << c.stop << (c.signal ? ", then a signal" : "");
  }
}

} // namespace

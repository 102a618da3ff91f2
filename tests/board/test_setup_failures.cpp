// A set-up call of the platform that fails: the firmware's way from there. The F407 stops
// in Error_Handler with the interrupts masked, before the panel or the console sees
// anything; the F103's Error_Handler returns and start-up goes on with the peripheral as
// the failed call left it.
#include <stdexcept>
#include <string>

#include "board_fixture.h"
#include "error_handler_probe.h"
#include "host_setup_faults.h"
#include "register_log.h"

namespace test {
namespace {

// Which later set-up steps wrote their registers.
struct Reached
{
  bool bus, timer, console;
  bool operator==(const Reached &) const = default;
};

std::ostream &operator<<(std::ostream &s, const Reached &r)
{
  return s << "bus " << r.bus << ", timer " << r.timer << ", console " << r.console;
}

struct Failure
{
  const char *call;
  Reached f103, f407;
};

void PrintTo(const Failure &f, std::ostream *os) { *os << f.call; }

class SetUpFailure : public ::testing::TestWithParam<Failure>
{
protected:
  SetUpFailure() { board.set_observer(&rec); }

  Reached reached() const
  {
    return {log.wrote("FSMC.BCR4"), log.wrote("TIM6.PSC"), log.wrote(kF103 ? "USART1.CR1" : "USART3.CR1")};
  }

  sim::Board board;
  sim::Recorder rec;
  RegisterLog log{board.mcu()};
  ErrorHandlerProbe error_handler;
};

TEST_P(SetUpFailure, EndsAsTheBoardIntends)
{
  const Failure f = GetParam();
  host::fail_setup_call(f.call);
  const sim::RunResult r = board.run(sim::from_ms(300));
  EXPECT_EQ(error_handler.entries(), 1) << "the failed step called Error_Handler";
  if constexpr (kF407) {
    EXPECT_EQ(r.stop, sim::RunResult::Stop::Halted);
    EXPECT_EQ(r.where, "Error_Handler");
    EXPECT_TRUE(r.masked) << "interrupts masked";
    EXPECT_TRUE(board.mcu().core.primask);
    EXPECT_EQ(reached(), f.f407) << "stopped at the failed step";
    EXPECT_TRUE(rec.bus.empty()) << "the panel was never touched";
    EXPECT_TRUE(board.console().empty());
    EXPECT_FALSE(board.glass_lit());
  } else {
    // Error_Handler returned: no halt there, interrupts on, the later steps ran.
    EXPECT_NE(r.where, "Error_Handler");
    EXPECT_FALSE(board.mcu().core.primask);
    EXPECT_EQ(reached(), f.f103);
  }
}

INSTANTIATE_TEST_SUITE_P(
    , SetUpFailure,
    ::testing::Values(Failure{"HAL_SRAM_Init", {false, true, true}, {false, false, false}},
                      Failure{"HAL_TIM_Base_Init", {true, false, true}, {true, false, false}},
                      Failure{
                          "HAL_TIMEx_MasterConfigSynchronization", {true, true, true}, {true, true, false}},
                      Failure{"HAL_UART_Init", {true, true, false}, {true, true, false}}),
    [](const auto &info) {
      // The call without the "HAL_" they share and its last word: HAL_TIMEx_MasterConfig.
      std::string name = std::string(info.param.call).substr(4);
      for (const std::string tail : {"_Init", "Synchronization"})
        if (name.ends_with(tail))
          name.resize(name.size() - tail.size());
      return name;
    });

#if defined(PANELDEMO_BOARD_f103)
// What the F103 board does next, on the state each failed call left.
TEST(SetUpFailureF103, GoesOnWithThePeripheralLeftAsItWas)
{
  {
    struct Case
    {
      const char *call;
      sim::RunResult::Stop stop;
      const char *where;
      const char *console;
    };
    const Case cases[] = {
        // The bus never clocked: the panel's first access faults.
        {"HAL_SRAM_Init", sim::RunResult::Stop::Halted, "HardFault_Handler", ""},
        // The timer never clocked: the first microsecond wait never ends.
        {"HAL_TIM_Base_Init", sim::RunResult::Stop::TimeLimit, "", ""},
        {"HAL_TIMEx_MasterConfigSynchronization", sim::RunResult::Stop::TimeLimit, "", "id is 80"},
        // The port never set up: the console drops every character, the demo goes on.
        {"HAL_UART_Init", sim::RunResult::Stop::TimeLimit, "", ""},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.call);
      sim::Board board;
      host::fail_setup_call(c.call);
      const sim::RunResult r = board.run(sim::from_ms(300));
      EXPECT_EQ(r.stop, c.stop);
      EXPECT_EQ(r.where, c.where);
      EXPECT_EQ(board.console(), c.console);
    }
  }
}
#endif

TEST(SetUpFailureHook, KnowsOnlyTheFourCallsEndsWithTheBoard)
{
  {
    sim::Board board;
    EXPECT_THROW(host::fail_setup_call("HAL_GPIO_Init"), std::invalid_argument);
    host::fail_setup_call("HAL_UART_Init");
  }
  sim::Board board;
  board_setup();
  EXPECT_NE(board.mcu().usart[std::size_t(board.console_usart())].cr1, 0u)
      << "the next board's port is set up";
}

} // namespace
} // namespace test

// TIM6 and the microsecond delay counted on it.
#include "board_fixture.h"

namespace test {
namespace {

// Runs the firmware's TIM6 set-up and delay_us against the simulated board and compares the HAL
// handle, the simulated timer and simulated time. Each test starts from a fresh board_setup, which
// leaves the counter configured but stopped.
class Timer : public BoardTest
{
protected:
  void SetUp() override { board_setup(); }
  std::uint32_t counter() { return __HAL_TIM_GET_COUNTER(&htim6); }
};

TEST_F(Timer, SetUpLeavesTheCounterStopped)
{
  EXPECT_EQ(htim6.Instance, TIM6);
  EXPECT_EQ(htim6.Init.Prescaler, 71u);
  EXPECT_EQ(htim6.Init.CounterMode, TIM_COUNTERMODE_UP);
  EXPECT_EQ(htim6.Init.Period, 0xFFFFu);
  EXPECT_EQ(htim6.Init.ClockDivision, 0u);
  EXPECT_EQ(htim6.Init.RepetitionCounter, 0u);
  EXPECT_EQ(htim6.Init.AutoReloadPreload, TIM_AUTORELOAD_PRELOAD_DISABLE);
  EXPECT_EQ(htim6.State, HAL_TIM_STATE_READY);
  EXPECT_TRUE(board.mcu().rcc.enabled(RCC_EN_TIM6));
  EXPECT_EQ(board.mcu().tim6.prescaler(), 71u);
  EXPECT_EQ(board.mcu().tim6.period(), 0xFFFFu);
  EXPECT_FALSE(board.mcu().tim6.running());
  // A running counter would move by about 3000 in these 3 ms, so equal readings show that it is
  // stopped.
  const std::uint32_t before = counter();
  HAL_Delay(3);
  EXPECT_EQ(counter(), before);
}

TEST_F(Timer, StartedCounterAdvancesOncePerMicrosecondAndWraps)
{
  __HAL_TIM_SET_COUNTER(&htim6, 0);
  ASSERT_EQ(HAL_TIM_Base_Start(&htim6), HAL_OK);
  board.clock().advance(sim::from_us(1000));
  const std::uint32_t c = counter();
  // One count of slack: the last step may still be pending in the prescaler.
  EXPECT_GE(c, 999u);
  EXPECT_LE(c, 1000u);
  // 0xFFFE plus three steps gives 1, or 0 when one step is still pending.
  __HAL_TIM_SET_COUNTER(&htim6, 0xFFFE);
  board.clock().advance(sim::from_us(3));
  EXPECT_LE(counter(), 1u) << "0xFFFF wraps to 0";
  HAL_TIM_Base_Stop(&htim6);
  const std::uint32_t held = counter();
  board.clock().advance(sim::from_us(50));
  EXPECT_EQ(counter(), held);
}

TEST_F(Timer, StartNeedsAReadyHandle)
{
  EXPECT_EQ(HAL_TIM_Base_Start(&htim6), HAL_OK);
  EXPECT_TRUE(board.mcu().tim6.running());
  // A start is accepted only in the READY state, which the first start has left and the stop below
  // restores.
  EXPECT_EQ(HAL_TIM_Base_Start(&htim6), HAL_ERROR) << "already running";
  EXPECT_EQ(HAL_TIM_Base_Stop(&htim6), HAL_OK);
  EXPECT_FALSE(board.mcu().tim6.running());
  EXPECT_EQ(htim6.State, HAL_TIM_STATE_READY);
  EXPECT_EQ(HAL_TIM_Base_Start(&htim6), HAL_OK);
  HAL_TIM_Base_Stop(&htim6);

  // A zeroed handle is in the RESET state, so the start fails before it touches the timer.
  TIM_HandleTypeDef never_set_up = {};
  never_set_up.Instance = TIM6;
  EXPECT_EQ(HAL_TIM_Base_Start(&never_set_up), HAL_ERROR);
  EXPECT_FALSE(board.mcu().tim6.running());
}

// delay_us loads the counter with 0xFFFA - u (u = us modulo 65536) and polls it until it
// reaches 0xFFF9: u - 1 steps for u from 2 to 65530, none otherwise.
TEST_F(Timer, DelayCountsOneStepLessThanAsked)
{
  struct Case
  {
    unsigned us;
    std::uint32_t steps;
  };
  // For 100 the preload is 65430, 99 steps below 65529. For 0 and 65531 it lies above 65529, which
  // ends the wait at once.
  const Case cases[] = {
      {0, 0},     {1, 0},     {2, 1},     {3, 2},     {6, 5},     {100, 99},  {1000, 999}, {65530, 65529},
      {65531, 0}, {65533, 0}, {65535, 0}, {65536, 0}, {65537, 0}, {65538, 1}, {65636, 99}, {131071, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.us);
    MX_TIM6_Init(); // a fresh prescaler, so that the first step comes a full microsecond in
    const std::uint32_t preload = (0xFFFAU - c.us) & 0xFFFFU;
    const sim::Time t0 = now();
    delay_us(c.us);
    const sim::Time took = now() - t0;
    EXPECT_FALSE(board.mcu().tim6.running());
    EXPECT_EQ(htim6.State, HAL_TIM_STATE_READY);
    // Subtracting modulo 65536 gives the steps taken since the preload, and 0 where the counter
    // never moved.
    EXPECT_EQ((counter() - preload) & 0xFFFFU, c.steps) << "counter stopped at " << counter();
    EXPECT_GE(took, sim::from_us(c.steps));
    EXPECT_LT(took, sim::from_us(c.steps + 1));
  }
}

TEST_F(Timer, BackToBackDelaysEachCountTheirSteps)
{
  // The prescaler keeps its progress between calls, so a first step may come early.
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    const sim::Time t0 = now();
    delay_us(2);
    EXPECT_EQ(counter(), 0xFFF9u);
    // Only an upper bound is possible here: 2 preloads 0xFFF8, and its single step may come early.
    EXPECT_LT(now() - t0, sim::from_us(2));
    const sim::Time t1 = now();
    delay_us(1);
    EXPECT_LT(now() - t1, sim::from_us(1)) << "no wait for 1";
  }
}

} // namespace
} // namespace test

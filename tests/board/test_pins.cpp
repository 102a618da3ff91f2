// The pin map: general-purpose pins, the panel bus pins and the console pins.
#include "board_fixture.h"

namespace test {
namespace {

// Expected values for the kind and pull fields of sim::PinConfig. Open drain is not part of the
// kind, so the tests check it separately.
constexpr std::uint8_t kInput = 0, kOutput = 1, kAlternate = 2;
constexpr std::uint8_t kNoPull = 0, kPullUp = 1;
// Marks rows whose speed is not compared, here the inputs. PinRow::speed is an int so that it can
// hold this -1, which no real speed setting uses.
constexpr int kAnySpeed = -1;

#if defined(PANELDEMO_BOARD_f103)
constexpr std::uint8_t kBusSpeed = GPIO_SPEED_FREQ_HIGH;
// F103 pins have no alternate-function number to select, so the expected value is 0.
constexpr std::uint8_t kBusAlternate = 0;
#else
constexpr std::uint8_t kBusSpeed = GPIO_SPEED_FREQ_VERY_HIGH;
constexpr std::uint8_t kBusAlternate = GPIO_AF12_FSMC;
#endif

struct PinRow
{
  char port;
  int pin;
  std::uint8_t kind;
  std::uint8_t pull;
  int speed;
  // The level read on the line after set-up, for inputs as well as outputs.
  bool level;
  const char *role;
};

// After MX_GPIO_Init.
#if defined(PANELDEMO_BOARD_f103)
// An output's configuration has no pull on the F103 (the output register drives it).
const PinRow kGeneralPins[] = {
    {'E', 2, kOutput, kNoPull, GPIO_SPEED_FREQ_HIGH, true, "spare output"},
    {'C', 4, kOutput, kNoPull, GPIO_SPEED_FREQ_HIGH, true, "touch chip select"},
    {'C', 5, kInput, kPullUp, kAnySpeed, true, "pen-down line"},
    {'B', 0, kOutput, kNoPull, GPIO_SPEED_FREQ_HIGH, true, "backlight"},
    {'B', 1, kOutput, kNoPull, GPIO_SPEED_FREQ_HIGH, true, "panel reset"},
    {'B', 13, kOutput, kNoPull, GPIO_SPEED_FREQ_HIGH, true, "touch clock"},
    {'B', 14, kInput, kPullUp, kAnySpeed, true, "touch data in"},
    {'B', 15, kOutput, kNoPull, GPIO_SPEED_FREQ_HIGH, true, "touch data out"},
    {'G', 13, kOutput, kNoPull, GPIO_SPEED_FREQ_HIGH, true, "spare output"},
};
// Ports A and D have no row in kGeneralPins, so their clocks are checked through this list alone.
const std::uint32_t kPortClocks[] = {RCC_EN_GPIOA, RCC_EN_GPIOB, RCC_EN_GPIOC,
                                     RCC_EN_GPIOD, RCC_EN_GPIOE, RCC_EN_GPIOG};
#else
// Unlike the F103 table, outputs here are expected to keep their pull-up. There is no row for PB1,
// so any movement of that pin fails OutputsComeUpAtTheirLevel.
const PinRow kGeneralPins[] = {
    {'C', 4, kOutput, kPullUp, GPIO_SPEED_FREQ_HIGH, true, "touch chip select"},
    {'C', 5, kInput, kPullUp, kAnySpeed, true, "pen-down line"},
    {'B', 0, kOutput, kPullUp, GPIO_SPEED_FREQ_HIGH, true, "backlight"},
    {'B', 13, kOutput, kPullUp, GPIO_SPEED_FREQ_HIGH, true, "touch clock"},
    {'B', 14, kInput, kPullUp, kAnySpeed, true, "touch data in"},
    {'B', 15, kOutput, kPullUp, GPIO_SPEED_FREQ_HIGH, true, "touch data out"},
    {'G', 14, kOutput, kPullUp, GPIO_SPEED_FREQ_HIGH, false, "spare output"},
};
const std::uint32_t kPortClocks[] = {RCC_EN_GPIOB, RCC_EN_GPIOC, RCC_EN_GPIOD,
                                     RCC_EN_GPIOE, RCC_EN_GPIOG, RCC_EN_GPIOH};
#endif

// The panel bus, the same on both boards: D0..D15, NOE, NWE, NE4 and A15.
struct BusPort
{
  char port;
  // Bit n stands for pin n: 0x1020 has bits 5 and 12 set, which gives pins 5 and 12 of port G.
  std::uint16_t pins;
};
const BusPort kBusPins[] = {
    {'D', 0xC733}, // D2 D3 (PD0 PD1), NOE (PD4), NWE (PD5), D13..D15 (PD8..10), D0 D1 (PD14 PD15)
    {'E', 0xFF80}, // D4..D12 (PE7..15)
    {'G', 0x1020}, // A15 (PG5), NE4 (PG12)
};

class Pins : public BoardTest
{
protected:
  const sim::PinConfig &config(char port, int pin) { return board.mcu().gpio.config(port_index(port), pin); }
  // Stops short of the bus and the console, so that each test adds just the set-up it checks.
  void clocks_and_pins()
  {
    HAL_Init();
    SystemClock_Config();
    MX_GPIO_Init();
  }
};

TEST_F(Pins, GeneralPinsAfterTheirSetUp)
{
  clocks_and_pins();
  for (std::uint32_t clock : kPortClocks)
    EXPECT_TRUE(board.mcu().rcc.enabled(clock)) << std::hex << clock;
  for (const PinRow &row : kGeneralPins) {
    SCOPED_TRACE(std::string(1, row.port) + std::to_string(row.pin) + " " + row.role);
    const sim::PinConfig &c = config(row.port, row.pin);
    EXPECT_EQ(c.kind, row.kind);
    EXPECT_FALSE(c.open_drain);
    EXPECT_EQ(c.pull, row.pull);
    if (row.speed != kAnySpeed) {
      EXPECT_EQ(c.speed, row.speed);
    }
    // Reads the line itself, not its configuration: PG14 must be low although its pull-up is on.
    EXPECT_EQ(pin(row.port, row.pin), row.level);
  }
}

// The F407's set-up writes a pin's pull before its mode: PG14, an output low with a
// pull-up, is pulled high for as long as it is still an input.
bool pulses_before_its_mode(const PinRow &row) { return kF407 && row.port == 'G' && row.pin == 14; }

// Calls the set-up steps itself instead of using clocks_and_pins, so that the recorder is cleared
// right before MX_GPIO_Init and holds only the changes that call makes.
TEST_F(Pins, OutputsComeUpAtTheirLevel)
{
  HAL_Init();
  SystemClock_Config();
  rec.clear();
  MX_GPIO_Init();
  for (const sim::PinChange &c : rec.pins) {
    bool known = false;
    for (const PinRow &row : kGeneralPins)
      known = known || (row.port == c.port && row.pin == c.pin);
    EXPECT_TRUE(known) << "a pin outside the pin map moved: " << c.port << c.pin;
  }
  // Every pin changes once, to its final level; PG14 of the F407 up and down again.
  for (const PinRow &row : kGeneralPins) {
    SCOPED_TRACE(std::string(1, row.port) + std::to_string(row.pin));
    // The levels this pin went through, in recorded order, so a brief glitch shows up even when
    // the final level is right.
    std::vector<bool> levels;
    for (const sim::PinChange &c : rec.pins)
      if (c.port == row.port && c.pin == row.pin)
        levels.push_back(c.level);
    if (pulses_before_its_mode(row))
      EXPECT_EQ(levels, (std::vector<bool>{true, false}));
    else
      EXPECT_LE(levels.size(), 1u);
    // A pin with no recorded change passes here, and back() must not be called on an empty vector.
    // GeneralPinsAfterTheirSetUp checks the final level in any case.
    if (!levels.empty()) {
      EXPECT_EQ(levels.back(), row.level);
    }
  }
  if constexpr (kF103) {
    EXPECT_FALSE(board.panel().state().in_reset) << "the panel stays out of reset";
  }
}

TEST_F(Pins, PanelBusPinsOnTheExternalMemoryController)
{
  clocks_and_pins();
  MX_FSMC_Init();
  EXPECT_TRUE(board.mcu().rcc.enabled(RCC_EN_FSMC));
  // Walks all 16 pins of each port, so a pin wrongly handed to the bus is caught as well as a
  // missing one. The masks hold 9 + 9 + 2 = 20 bus pins.
  for (const BusPort &bus : kBusPins)
    for (int n = 0; n < 16; ++n) {
      SCOPED_TRACE(std::string(1, bus.port) + std::to_string(n));
      const sim::PinConfig &c = config(bus.port, n);
      if ((bus.pins >> n) & 1U) {
        EXPECT_EQ(c.kind, kAlternate);
        EXPECT_FALSE(c.open_drain);
        EXPECT_EQ(c.pull, kNoPull);
        EXPECT_EQ(c.speed, kBusSpeed);
        EXPECT_EQ(c.alternate, kBusAlternate);
      } else {
        // Only the alternate kind is ruled out, because some of these pins are general outputs,
        // such as PG13 on the F103 or PG14 on the F407.
        EXPECT_NE(c.kind, kAlternate) << "no other line of these ports is a bus pin";
      }
    }
}

TEST_F(Pins, SecondBusPinSetUpChangesNothing)
{
  clocks_and_pins();
  MX_FSMC_Init();
  // Take one bus pin away; a repeated call must not configure the pins again.
  GPIO_InitTypeDef gpio = {};
  // PD4 is NOE, a bus pin. Turned into an input, it serves as a marker: a repeated set-up would
  // make it alternate again.
  gpio.Pin = GPIO_PIN_4;
  gpio.Mode = GPIO_MODE_INPUT;
  HAL_GPIO_Init(GPIOD, &gpio);
  rec.clear();
  // Called directly with the handle that MX_FSMC_Init has already set up. PD5, left untouched,
  // shows that the first set-up still stands.
  HAL_SRAM_MspInit(&hsram4);
  EXPECT_EQ(config('D', 4).kind, kInput);
  EXPECT_EQ(config('D', 5).kind, kAlternate);
  EXPECT_TRUE(rec.pins.empty());
}

TEST_F(Pins, ConsolePins)
{
  clocks_and_pins();
  console_init();
#if defined(PANELDEMO_BOARD_f103)
  EXPECT_TRUE(board.mcu().rcc.enabled(RCC_EN_USART1));
  EXPECT_TRUE(board.mcu().rcc.enabled(RCC_EN_GPIOA));
  // On the F103 a receive pin is a plain input; only the transmit pin is alternate.
  const sim::PinConfig &tx = config('A', 9), &rx = config('A', 10);
  EXPECT_EQ(tx.kind, kAlternate);
  EXPECT_EQ(tx.pull, kNoPull);
  EXPECT_EQ(tx.speed, GPIO_SPEED_FREQ_HIGH);
  EXPECT_EQ(rx.kind, kInput);
  EXPECT_EQ(rx.pull, kNoPull);
  // The serial port that the other board uses for its console must stay unclocked.
  EXPECT_FALSE(board.mcu().rcc.enabled(RCC_EN_USART3));
#else
  EXPECT_TRUE(board.mcu().rcc.enabled(RCC_EN_USART3));
  EXPECT_TRUE(board.mcu().rcc.enabled(RCC_EN_GPIOB));
  for (int n : {10, 11}) {
    SCOPED_TRACE(n);
    const sim::PinConfig &c = config('B', n);
    EXPECT_EQ(c.kind, kAlternate);
    EXPECT_FALSE(c.open_drain);
    EXPECT_EQ(c.pull, kNoPull);
    EXPECT_EQ(c.speed, GPIO_SPEED_FREQ_VERY_HIGH);
    EXPECT_EQ(c.alternate, GPIO_AF7_USART3);
  }
  EXPECT_FALSE(board.mcu().rcc.enabled(RCC_EN_USART1));
#endif
}

TEST_F(Pins, PortCallbackIgnoresTheOtherPort)
{
  clocks_and_pins();
  UART_HandleTypeDef other = {};
  // Picks the port that is not this board's console: USART3 on the F103, USART1 on the F407.
  other.Instance = kF103 ? USART3 : USART1;
  HAL_UART_MspInit(&other);
  EXPECT_FALSE(board.mcu().rcc.enabled(kF103 ? RCC_EN_USART3 : RCC_EN_USART1));
  // console_init has not run, so PA9 and PB10, the first console pin of each board, must both
  // still be inputs whichever board is built.
  EXPECT_EQ(config('A', 9).kind, kInput);
  EXPECT_EQ(config('B', 10).kind, kInput);
}

} // namespace
} // namespace test

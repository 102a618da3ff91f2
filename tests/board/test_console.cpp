// The console: the character hook of the formatted output on the board's serial port.
#include "board_fixture.h"
#include "register_log.h"

extern "C" int pd_host_printf(const char *format, ...);

namespace test {
namespace {

class Console : public BoardTest
{
protected:
  static USART_TypeDef *console_port() { return kF103 ? USART1 : USART3; }
};

// What the board programs into the port: 8N1, transmitter and receiver on, the port enabled;
// the receive pin ready for a line (nothing reads it).
TEST_F(Console, PortIsProgrammedToSendAndReceive)
{
  RegisterLog log(board.mcu());
  board_setup();
  const int n = kF103 ? 1 : 3;
  const std::string cr1 = std::string("USART") + char('0' + n) + ".CR1";
  constexpr std::uint32_t kUe = 1U << 13, kM = 1U << 12, kPce = 1U << 10, kTe = 1U << 3, kRe = 1U << 2;
  ASSERT_TRUE(log.wrote(cr1));
  const std::uint32_t written = log.writes()[log.first(cr1)].value;
  EXPECT_EQ(written & (kUe | kM | kPce | kTe | kRe), kUe | kTe | kRe) << std::hex << written;
  EXPECT_EQ(board.mcu().usart[std::size_t(n)].cr1, written) << "the port took it";
  const sim::PinConfig &rx =
      kF103 ? board.mcu().gpio.config(port_index('A'), 10) : board.mcu().gpio.config(port_index('B'), 11);
  EXPECT_EQ(rx.kind, kF103 ? 0u : 2u) << "F103: a floating input; F407: the port's alternate function";
  if constexpr (kF407) {
    EXPECT_EQ(rx.alternate, 7u);
  }
}

TEST_F(Console, CharHookSendsTheLowByteAndReturnsItsArgument)
{
  board_setup();
  struct Case
  {
    int ch;
    std::uint8_t sent;
  };
  const Case cases[] = {{0x141, 0x41}, {'i', 'i'}, {0x100, 0x00}, {-1, 0xFF}, {0x80, 0x80}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ch);
    rec.clear();
    EXPECT_EQ(pd_host_fputc(c.ch, stdout), c.ch);
    ASSERT_EQ(rec.serial.size(), 1u);
    EXPECT_EQ(rec.serial[0].usart, kF103 ? 1 : 3);
    EXPECT_EQ(rec.serial[0].byte, c.sent);
  }
  EXPECT_EQ(board.console(), std::string("\x41i\x00\xFF\x80", 5));
}

TEST_F(Console, EachCharacterBlocksForOneCharacterTime)
{
  board_setup();
  // 10 bit times at 115200 baud: 86.8 us. The transmitter's first frame, when the port
  // came up, is an idle frame: the first character follows it.
  const std::string text = "id ";
  std::vector<sim::Time> took;
  for (char ch : text) {
    const sim::Time t0 = now();
    pd_host_fputc(ch, stdout);
    took.push_back(now() - t0);
  }
  EXPECT_GE(took[0], sim::from_us(86));
  EXPECT_LE(took[0], sim::from_us(2 * 88));
  for (std::size_t i = 1; i < text.size(); ++i) {
    EXPECT_GE(took[i], sim::from_us(86));
    EXPECT_LE(took[i], sim::from_us(88));
  }
  ASSERT_EQ(rec.serial.size(), text.size());
  const sim::Time spacing = rec.serial[2].t - rec.serial[1].t;
  EXPECT_GE(spacing, sim::from_us(86));
  EXPECT_LE(spacing, sim::from_us(88));
}

TEST_F(Console, FormattedOutputLeavesThroughTheHook)
{
  board_setup();
  EXPECT_EQ(pd_host_printf("id is %x", 0x5510), 10);
  EXPECT_EQ(board.console(), "id is 5510");
  EXPECT_EQ(rec.serial.size(), 10u);
}

TEST_F(Console, HandleNeverSetUpDropsTheCharacter)
{
  HAL_Init();
  SystemClock_Config();
  const sim::Time t0 = now();
  EXPECT_EQ(pd_host_fputc('x', stdout), 'x');
  EXPECT_LT(now() - t0, sim::from_us(10));
  EXPECT_TRUE(rec.serial.empty());
}

TEST_F(Console, PortThatNeverGetsReadyTimesOut)
{
  HAL_Init();
  SystemClock_Config();
  // A ready handle on a port whose clock and frame were never set up.
  UART_HandleTypeDef &h = console_handle();
  h.Instance = console_port();
  h.gState = HAL_UART_STATE_READY;
  const std::uint8_t byte = 'x';
  sim::Time t0 = now();
  EXPECT_EQ(HAL_UART_Transmit(&h, &byte, 1, 10), HAL_TIMEOUT);
  EXPECT_GE(now() - t0, sim::from_ms(10));
  EXPECT_LE(now() - t0, sim::from_ms(12));
  EXPECT_EQ(h.gState, HAL_UART_STATE_READY);

  // The hook waits out its time-out of 65 535 ms and goes on.
  t0 = now();
  EXPECT_EQ(pd_host_fputc(0x141, stdout), 0x141);
  EXPECT_GE(now() - t0, sim::from_ms(65535));
  EXPECT_LE(now() - t0, sim::from_ms(65537));
  EXPECT_EQ(h.gState, HAL_UART_STATE_READY);
  EXPECT_TRUE(rec.serial.empty());
}

TEST_F(Console, SendingWhileBusyIsRefused)
{
  board_setup();
  UART_HandleTypeDef &h = console_handle();
  h.gState = HAL_UART_STATE_BUSY_TX;
  const std::uint8_t byte = 'x';
  EXPECT_EQ(HAL_UART_Transmit(&h, &byte, 1, 10), HAL_BUSY);
  EXPECT_TRUE(rec.serial.empty());
}

} // namespace
} // namespace test

// Waveform files of the running firmware: the bus transitions of a dump against the trace
// of the same run, and free logic-analyser software (sigrok-cli) decoding the touch
// transfers and the console from a dump of a whole cycle.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/app/stylus/stylus_runner.h"
#include "sim/app/stylus/virtual_user.h"
#include "sim/board/board.h"
#include "sim/core/trace_writer.h"
#include "sim/waves/vcd_reader.h"
#include "sim/waves/vcd_writer.h"

namespace {

using sim::Time;

std::string read_file(std::FILE *f)
{
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  return out;
}

struct Access
{
  std::uint64_t ns;
  sim::BusOp op;
  std::uint16_t value;
};

// The accesses the bus lines of a dump show: one per chip-select pulse, a write at the
// rising write strobe (register select for its kind), a read at the rising output enable;
// the data as the vector and as the 16 wires must agree.
::testing::AssertionResult bus_accesses(const sim::VcdDump &d, std::vector<Access> &out)
{
  std::vector<std::uint64_t> value(d.variables.size(), 0);
  std::vector<bool> seen(d.variables.size(), false); // the first value is the initial one
  const int ne = d.find("NE4"), nwe = d.find("NWE"), noe = d.find("NOE"), a16 = d.find("A16"),
            data = d.find("D");
  std::vector<int> bits;
  for (int b = 0; b < 16; ++b)
    bits.push_back(d.find("D" + std::to_string(b)));
  bool wrote = false, read = false;
  std::uint16_t latched = 0;
  bool latched_rs = false;
  for (const sim::VcdChange &c : d.changes) {
    const std::uint64_t before = value[std::size_t(c.variable)];
    value[std::size_t(c.variable)] = c.value;
    const bool rising = seen[std::size_t(c.variable)] && before == 0 && c.value == 1;
    seen[std::size_t(c.variable)] = true;
    if (!rising)
      continue;
    if (c.variable == nwe || c.variable == noe) {
      std::uint64_t from_bits = 0;
      for (int b = 0; b < 16; ++b)
        from_bits |= value[std::size_t(bits[std::size_t(b)])] << b;
      if (from_bits != value[std::size_t(data)])
        return ::testing::AssertionFailure() << "at " << c.time << " ns the wires read " << from_bits
                                             << ", the vector " << value[std::size_t(data)];
      latched = std::uint16_t(from_bits);
      latched_rs = value[std::size_t(a16)] != 0;
      (c.variable == nwe ? wrote : read) = true;
    } else if (c.variable == ne) {
      if (wrote == read)
        return ::testing::AssertionFailure()
               << "chip select pulse at " << c.time << " ns with " << (wrote ? "both strobes" : "no strobe");
      out.push_back({c.time,
                     read         ? sim::BusOp::ReadRam
                     : latched_rs ? sim::BusOp::WriteRam
                                  : sim::BusOp::WriteReg,
                     latched});
      wrote = read = false;
    }
  }
  return ::testing::AssertionSuccess();
}

// The firmware from its reset entry on a fresh board, to the limit or its system reset.
class WaveformRun : public ::testing::Test
{
protected:
  explicit WaveformRun(bool touch = false) : board(config(touch)) {}
  static sim::BoardConfig config(bool touch)
  {
    sim::BoardConfig c;
    c.touch_controller = touch;
    return c;
  }
  sim::Board board;
};

TEST_F(WaveformRun, BusTransitionsOfTheDumpAreTheTracedAccesses)
{
  // The panel's start-up: the identification read, the start-up table, on the F407 board
  // the start of the white clear, which the end of the window cuts as the end of the run
  // cuts the trace's folded run.
  const Time from = sim::from_us(500), to = sim::from_ms(124);
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> trace_file(std::tmpfile(), std::fclose);
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> vcd_file(std::tmpfile(), std::fclose);
  ASSERT_TRUE(trace_file && vcd_file);
  sim::TraceWriter trace(trace_file.get());
  sim::VcdConfig config;
  config.from = from;
  config.to = to;
  config.groups = sim::kVcdBus | sim::kVcdVector;
  sim::VcdWriter vcd(board.mcu(), vcd_file.get(), config);
  board.add_observer(trace);
  board.add_observer(vcd, vcd.observer_kinds());
  ASSERT_EQ(board.run(to).stop, sim::RunResult::Stop::TimeLimit);
  trace.flush();
  vcd.finish(board.clock().now());

  std::string error;
  const auto dump = sim::parse_vcd(read_file(vcd_file.get()), error);
  ASSERT_TRUE(dump) << error;
  std::vector<Access> accesses;
  ASSERT_TRUE(bus_accesses(*dump, accesses));
  ASSERT_GT(accesses.size(), 700U);

  // The dump's accesses, told to a trace writer of their own, give the trace's lines.
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> replay_file(std::tmpfile(), std::fclose);
  {
    sim::TraceWriter replay(replay_file.get());
    for (const Access &a : accesses)
      replay.on_bus(sim::from_ns(a.ns), a.op, a.value);
  }
  std::istringstream traced(read_file(trace_file.get())), replayed(read_file(replay_file.get()));
  std::string want, got;
  int compared = 0, reads = 0;
  while (std::getline(traced, want)) {
    if (std::stoull(want) < sim::to_ns(from) || want.find(" PIN ") != std::string::npos ||
        want.find(" UART ") != std::string::npos)
      continue;
    ASSERT_TRUE(std::getline(replayed, got)) << "the dump ends before the trace's " << want;
    ASSERT_EQ(got, want) << "after " << compared << " equal lines";
    ++compared;
    reads += want.find(" R RAM ") != std::string::npos;
  }
  EXPECT_FALSE(std::getline(replayed, got)) << "the dump has more: " << got;
  EXPECT_GT(reads, 0) << "no read in the window";
}

// Runs a command and returns its standard output; fails the test when it does not exit 0.
std::string run_tool(const std::string &command)
{
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> p(popen((command + " 2>&1").c_str(), "r"), pclose);
  if (!p) {
    ADD_FAILURE() << "cannot run " << command;
    return {};
  }
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p.get())) > 0)
    out.append(buf, n);
  const int status = pclose(p.release());
  EXPECT_EQ(status, 0) << command << "\n" << out;
  return out;
}

// The hexadecimal byte of each annotation line "decoder-1: 6A".
std::vector<unsigned> annotation_bytes(const std::string &text)
{
  std::vector<unsigned> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos)
      out.push_back(unsigned(std::stoul(line.substr(colon + 2), nullptr, 16)));
  }
  return out;
}

struct Conversion
{
  std::uint8_t control;
  std::uint16_t result;
  bool operator==(const Conversion &) const = default;
};

class ConversionLog final : public sim::ConversionListener
{
public:
  void on_conversion(Time, std::uint8_t control, std::uint16_t result) override
  {
    conversions.push_back({control, result});
  }
  std::vector<Conversion> conversions;
};

class WholeCycleDump : public WaveformRun
{
protected:
  WholeCycleDump() : WaveformRun(true) {}
};

TEST_F(WholeCycleDump, SigrokDecodesTheTouchLinkAndTheConsole)
{
  ASSERT_EQ(std::system("command -v sigrok-cli >/dev/null 2>&1"), 0)
      << "sigrok-cli is not installed (scripts/setup.sh installs it)";
  // Named by the process too: other builds of the tests may run beside this one.
  const std::string path = ::testing::TempDir() + "paneldemo-whole-cycle-" + sim::board_name(board.kind()) +
                           "-" + std::to_string(getpid()) + ".vcd";
  ConversionLog log;
  board.touch_controller()->set_conversion_listener(&log);
  simapp::VirtualUser user(1);
  simapp::StylusRunner stylus(board.clock(), board.touch_layer(), board.panel(), user);
  stylus.start();
  {
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "w"), std::fclose);
    ASSERT_TRUE(file) << path;
    sim::VcdConfig config;
    config.groups = sim::kVcdTouch | sim::kVcdUart;
    config.console_usart = board.console_usart();
    sim::VcdWriter vcd(board.mcu(), file.get(), config);
    board.add_observer(vcd, vcd.observer_kinds());
    ASSERT_EQ(board.run(sim::from_ms(60'000)).stop, sim::RunResult::Stop::SystemReset);
    board.remove_observer(vcd);
    vcd.finish(board.clock().now());
  }
  board.touch_controller()->set_conversion_listener(nullptr);
  ASSERT_GT(log.conversions.size(), 100U) << "the calibration did not run";

  // The touch link is SPI mode 0 with an active-low select: 24 clocks of 8-bit words a
  // transfer (the control byte, then the busy bit and the 12-bit result, MSB first).
  // Idle stretches are squeezed (compress) so that a whole cycle decodes in well under a
  // second.
  const std::string spi = "sigrok-cli -I vcd:compress=1000 -i " + path +
                          " -P spi:clk=PB13:mosi=PB15:miso=PB14:cs=PC4:cpol=0:cpha=0:wordsize=8";
  const std::vector<unsigned> mosi = annotation_bytes(run_tool(spi + " -A spi=mosi-data"));
  const std::vector<unsigned> miso = annotation_bytes(run_tool(spi + " -A spi=miso-data"));
  ASSERT_EQ(mosi.size(), 3 * log.conversions.size());
  ASSERT_EQ(miso.size(), mosi.size());
  for (std::size_t i = 0; i < log.conversions.size(); ++i) {
    const Conversion decoded{std::uint8_t(mosi[3 * i]),
                             std::uint16_t(((miso[3 * i + 1] << 8 | miso[3 * i + 2]) >> 3) & 0xFFFU)};
    ASSERT_EQ(decoded, log.conversions[i]) << "conversion " << i << ": decoded control 0x" << std::hex
                                           << unsigned(decoded.control) << " result 0x" << decoded.result;
  }

  // The console at its programmed baud rate.
  const sim::Usart &u = board.mcu().usart[std::size_t(board.console_usart())];
  const std::uint32_t kernel =
      board.console_usart() == 1 ? board.mcu().rcc.pclk2_hz() : board.mcu().rcc.pclk1_hz();
  ASSERT_NE(u.brr, 0U);
  const std::string uart = "sigrok-cli -I vcd:downsample=20:compress=100000 -i " + path +
                           " -P uart:rx=TX:baudrate=" + std::to_string((kernel + u.brr / 2) / u.brr) +
                           " -A uart=rx-data";
  std::string text;
  for (unsigned byte : annotation_bytes(run_tool(uart)))
    text += char(byte);
  EXPECT_EQ(text, board.console());
  EXPECT_EQ(text.substr(0, 8), "id is 80");
  std::remove(path.c_str());
}

} // namespace

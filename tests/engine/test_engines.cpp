// The chip image on the emulated core against the native build of the same sources, on
// the same board: the same bus traffic, console bytes and pictures for a whole cycle.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/app/stylus/stylus_runner.h"
#include "sim/app/stylus/virtual_user.h"
#include "sim/board/board.h"
#include "sim/board/glass_camera.h"
#include "sim/core/run_control.h"
#include "sim/engine/elf_image.h"
#include "sim/engine/image_engine.h"

namespace {

#if defined(PANELDEMO_BOARD_f103)
constexpr const char *kBoard = "f103";
#else
constexpr const char *kBoard = "f407";
#endif

std::string image_path()
{
  return std::string(PANELDEMO_SOURCE_DIR) + "/build-" + kBoard + "/paneldemo_" + kBoard + ".elf";
}

// Everything the hardware sees of a run, folded: the bus accesses (kind, value, the data
// read back) in order, and the console bytes with their count.
class Fingerprint final : public sim::BoardObserver
{
public:
  void on_bus(sim::Time, sim::BusOp op, std::uint16_t value) override
  {
    mix(std::uint64_t(op) << 16 | value);
    ++accesses;
  }
  void on_pin(sim::Time, char port, int pin, bool level) override
  {
    // Every pin change, in order (the touch lines and the set-up's too).
    pin_hash = (pin_hash ^ (std::uint64_t(port) << 8 | std::uint64_t(pin) << 1 | level)) * 1099511628211ULL;
    ++pin_changes;
  }
  void on_uart(sim::Time, int, std::uint8_t byte) override { console.push_back(char(byte)); }
  std::uint64_t hash = 1469598103934665603ULL;
  std::uint64_t accesses = 0;
  std::uint64_t pin_hash = 1469598103934665603ULL, pin_changes = 0;
  std::string console;

private:
  void mix(std::uint64_t v)
  {
    hash ^= v;
    hash *= 1099511628211ULL;
  }
};

// Every bus access, pin change and console byte with its virtual time, folded.
class TimedFingerprint final : public sim::BoardObserver
{
public:
  void on_bus(sim::Time t, sim::BusOp op, std::uint16_t value) override
  {
    mix(t);
    mix(std::uint64_t(op) << 16 | value);
    ++accesses;
  }
  void on_pin(sim::Time t, char port, int pin, bool level) override
  {
    mix(t);
    mix(std::uint64_t(port) << 8 | std::uint64_t(pin) << 1 | level);
  }
  void on_uart(sim::Time t, int, std::uint8_t byte) override
  {
    mix(t);
    mix(byte);
  }
  std::uint64_t hash = 1469598103934665603ULL;
  std::uint64_t accesses = 0;

private:
  void mix(std::uint64_t v)
  {
    hash ^= v;
    hash *= 1099511628211ULL;
  }
};

class Pictures final : public sim::PictureSink
{
public:
  void on_picture(const sim::Picture &p) override
  {
    images.push_back(*p.image);
    times.push_back(p.time);
  }
  std::vector<sim::GlassImage> images;
  std::vector<sim::Time> times;
};

struct Outcome
{
  sim::RunResult result;
  Fingerprint fingerprint;
  Pictures pictures;
  std::uint32_t console_brr = 0;
  sim::Time console_char_time = 0; // one character on the console's line
  std::uint32_t sysclk = 0, apb1_div = 0, apb2_div = 0;
};

struct RunSetup
{
  bool touch = false;
  bool crystal = true;
};

// One cycle (up to the firmware's reset, a halt or 120 s of virtual time).
std::unique_ptr<Outcome> run_cycle(std::unique_ptr<sim::Board> board, const RunSetup &setup)
{
  auto out = std::make_unique<Outcome>();
  board->set_observer(&out->fingerprint);
  sim::GlassCamera camera(*board, out->pictures);
  std::optional<simapp::VirtualUser> user;
  std::optional<simapp::StylusRunner> stylus;
  if (setup.touch) {
    user.emplace(1);
    stylus.emplace(board->clock(), board->touch_layer(), board->panel(), *user);
    stylus->start();
  }
  out->result = board->run(sim::from_ms(120'000));
  camera.capture("end");
  const int usart = board->console_usart();
  out->console_brr = board->mcu().usart[std::size_t(usart)].brr;
  const sim::ClockTree &rcc = board->mcu().rcc;
  out->console_char_time =
      board->mcu().usart[std::size_t(usart)].char_time(usart == 1 ? rcc.pclk2_hz() : rcc.pclk1_hz());
  out->sysclk = board->mcu().rcc.sysclk_hz();
  out->apb1_div = board->mcu().rcc.apb1_div;
  out->apb2_div = board->mcu().rcc.apb2_div;
  board->set_observer(nullptr);
  return out;
}

sim::BoardConfig config_of(const RunSetup &s)
{
  sim::BoardConfig c;
  c.crystal_works = s.crystal;
  c.touch_controller = s.touch;
  return c;
}

class Engines : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (!std::filesystem::exists(image_path()))
      GTEST_SKIP() << image_path() << " is not built: cmake --preset " << kBoard
                   << " && cmake --build --preset " << kBoard << " (scripts/test.sh does it first)";
  }
  std::unique_ptr<Outcome> native(const RunSetup &s)
  {
    return run_cycle(std::make_unique<sim::Board>(config_of(s)), s);
  }
  std::unique_ptr<Outcome> image(const RunSetup &s)
  {
    auto engine = std::make_unique<sim::ImageEngine>(sim::ElfImage::load(image_path()));
    return run_cycle(std::make_unique<sim::Board>(config_of(s), std::move(engine)), s);
  }
};

// The pictures both runs took, paired in order. A firmware pause within a few
// milliseconds of the camera's 100 ms of a still glass (three clears of the same colour
// in a row) may give one engine a settled picture the other does not take: such an extra
// picture, one at a time, is skipped; every other picture must pair.
// With `native_tail`, native pictures after the last that pairs are left unpaired.
std::vector<std::pair<std::size_t, std::size_t>> paired_pictures(const Outcome &n, const Outcome &i,
                                                                 bool native_tail = false)
{
  const auto &a = n.pictures.images, &b = i.pictures.images;
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::size_t x = 0, y = 0, extra = 0;
  while (x < a.size() && y < b.size()) {
    if (a[x] == b[y]) {
      pairs.emplace_back(x++, y++);
    } else if (x + 1 < a.size() && a[x + 1] == b[y]) {
      ++x, ++extra; // a picture only the native run took
    } else if (y + 1 < b.size() && a[x] == b[y + 1]) {
      ++y, ++extra; // one only the image took
    } else {
      break;
    }
  }
  EXPECT_LE(extra, 2u) << "pictures one engine took and the other did not";
  if (!native_tail) {
    EXPECT_EQ(x, a.size()) << "native picture " << x + 1 << " pairs with none of the image's";
  }
  EXPECT_EQ(y, b.size()) << "image picture " << y + 1 << " pairs with none of the native run's";
  return pairs;
}

TEST_F(Engines, WithoutTouchSameBusConsoleAndGlass)
{
  const RunSetup s{};
  const auto n = native(s);
  const auto i = image(s);
  EXPECT_EQ(n->result.stop, sim::RunResult::Stop::SystemReset);
  EXPECT_EQ(i->result.stop, sim::RunResult::Stop::SystemReset) << i->result.where;
  EXPECT_EQ(n->fingerprint.accesses, i->fingerprint.accesses);
  EXPECT_EQ(n->fingerprint.hash, i->fingerprint.hash) << "the bus accesses differ";
  EXPECT_EQ(n->fingerprint.pin_changes, i->fingerprint.pin_changes);
  EXPECT_EQ(n->fingerprint.pin_hash, i->fingerprint.pin_hash) << "the pin changes differ";
  EXPECT_EQ(n->fingerprint.console, i->fingerprint.console);
  const auto pairs = paired_pictures(*n, *i);
  ASSERT_GE(pairs.size(), 20u);
  // The native build charges the firmware's own work from its calibration table: each
  // screen's time within 3 % of the image's.
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const auto [x, y] = pairs[k];
    const auto since = [&](const Outcome &o, std::size_t at, std::size_t before) {
      return sim::to_seconds(o.pictures.times[at] - (k ? o.pictures.times[before] : 0));
    };
    const double native = since(*n, x, k ? pairs[k - 1].first : 0);
    const double image = since(*i, y, k ? pairs[k - 1].second : 0);
    EXPECT_NEAR(native / image, 1.0, 0.03)
        << "picture " << x + 1 << ": native " << native << " s, image " << image
        << " s: after a change of the firmware or of the image's time model, run scripts/calibrate.sh";
  }
}

TEST_F(Engines, WithTouchSameCalibrationAndScreens)
{
  const RunSetup s{true, true};
  const auto n = native(s);
  const auto i = image(s);
  EXPECT_EQ(i->result.stop, sim::RunResult::Stop::SystemReset) << i->result.where;
  EXPECT_EQ(n->fingerprint.console, i->fingerprint.console);
  // The dots of the drawing page sample a moving stylus at the scans' times, which the
  // image's instruction time moves: those pictures (the last two) may differ.
  // The image's pictures but those pair with the native run's in order.
  const auto &b = i->pictures.images;
  ASSERT_GE(b.size(), 3u);
  Outcome head;
  head.pictures.images.assign(b.begin(), b.end() - 2);
  head.pictures.times.assign(i->pictures.times.begin(), i->pictures.times.end() - 2);
  EXPECT_GE(paired_pictures(*n, head, true).size(), 20u);
}

TEST_F(Engines, WithoutCrystalSameClockAndConsole)
{
  const RunSetup s{false, false};
  const auto n = native(s);
  const auto i = image(s);
  EXPECT_EQ(n->result.stop, i->result.stop);
  EXPECT_EQ(n->result.where, i->result.where);
  EXPECT_EQ(n->sysclk, i->sysclk);
  EXPECT_EQ(n->console_brr, i->console_brr);
  EXPECT_EQ(n->console_char_time, i->console_char_time);
  EXPECT_EQ(n->apb1_div, i->apb1_div);
  EXPECT_EQ(n->apb2_div, i->apb2_div);
  EXPECT_EQ(n->fingerprint.console, i->fingerprint.console);
  if (std::string(kBoard) == "f407") {
    EXPECT_EQ(i->result.stop, sim::RunResult::Stop::Halted);
    EXPECT_EQ(i->result.where, "Error_Handler");
  } else {
    EXPECT_EQ(i->sysclk, 8'000'000U);
    // The failed switch leaves both APB buses at /16; the divisor computed for 1 MHz.
    EXPECT_EQ(i->apb1_div, 16U);
    EXPECT_EQ(i->apb2_div, 16U);
    EXPECT_EQ(i->console_brr, 0x0009U);
  }
  EXPECT_FALSE(i->pictures.images.empty());
  EXPECT_TRUE(n->pictures.images.front() == i->pictures.images.front());
}

// The microcontroller as both engines leave it after the start-up: the register models
// and the host platform must put the same state into it.
std::string state_of(const sim::Mcu &m)
{
  std::string out;
  char line[160];
  const sim::ClockTree &r = m.rcc;
  std::snprintf(line, sizeof line, "clocks %u %u %u %u, latency %u, prefetch %d %d %d\n", r.sysclk_hz(),
                r.hclk_hz(), r.pclk1_hz(), r.pclk2_hz(), r.flash_latency, r.prefetch, r.icache, r.dcache);
  out += line;
  for (std::size_t i = 0; i < r.enable_regs.size(); ++i) {
    std::snprintf(line, sizeof line, "enables +0x%02zX %08X\n", 4 * i, r.enable_regs[i]);
    out += line;
  }
  for (int port = 0; port < sim::GpioBank::kPorts; ++port) {
    std::snprintf(line, sizeof line, "port %c latch %04X words", 'A' + port, m.gpio.output_latch(port));
    out += line;
    for (int w = 0; w < sim::GpioBank::kWords; ++w) {
      std::snprintf(line, sizeof line, " %08X", m.gpio.config_word(port, w));
      out += line;
    }
    out += "\n";
    for (int pin = 0; pin < 16; ++pin) {
      const sim::PinConfig &c = m.gpio.config(port, pin);
      std::snprintf(line, sizeof line, "  P%c%d kind %d od %d pull %d speed %d af %d level %d\n", 'A' + port,
                    pin, c.kind, c.open_drain, c.pull, c.speed, c.alternate, m.gpio.level(port, pin));
      out += line;
    }
  }
  std::snprintf(line, sizeof line, "fsmc %08X %08X %08X\n", m.fsmc.bcr(), m.fsmc.btr(), m.fsmc.bwtr());
  out += line;
  std::snprintf(line, sizeof line, "tim6 psc %u arr %u\n", m.tim6.prescaler(), m.tim6.period());
  out += line;
  for (int i = 1; i <= 3; ++i) {
    const sim::Usart &u = m.usart[std::size_t(i)];
    std::snprintf(line, sizeof line, "usart%d brr %X cr1 %X on %d %d frame %d %d\n", i, u.brr, u.cr1,
                  u.enabled, u.transmitter, u.data_bits, u.stop_bits);
    out += line;
  }
  std::snprintf(line, sizeof line, "afio %08X %08X pwr %08X\n", m.core.afio[1], m.core.afio[7],
                m.core.pwr[0]);
  out += line;
  return out;
}

TEST_F(Engines, AfterStartUpTheChipStateIsTheSame)
{
  for (bool crystal : {true, false}) {
    SCOPED_TRACE(crystal ? "with the crystal" : "without the crystal");
    sim::BoardConfig c;
    c.crystal_works = crystal;
    // Past the start-up and the panel's set-up, into the first screen.
    constexpr sim::Time kLimit = sim::from_ms(400);
    std::string native_state, image_state;
    {
      sim::Board board(c);
      board.run(kLimit);
      native_state = state_of(board.mcu());
    }
    {
      sim::Board board(c, std::make_unique<sim::ImageEngine>(sim::ElfImage::load(image_path())));
      board.run(kLimit);
      image_state = state_of(board.mcu());
    }
    // Line by line, so that a difference names its part.
    std::istringstream n(native_state), i(image_state);
    std::string ln, li;
    while (std::getline(n, ln)) {
      ASSERT_TRUE(std::getline(i, li));
      EXPECT_EQ(ln, li);
    }
  }
}

// The first screens of the firmware (start-up, its waits, the first clears) with every
// loop iteration executed, and with the waits skipped: the same bus, pins and console at
// the same times, and the same count of instructions.
TEST_F(Engines, IdleSkipTimesAsExecutingEveryIteration)
{
  const sim::Time limit = sim::from_ms(400);
  std::uint64_t hashes[2], instructions[2], skipped[2], accesses[2];
  for (int skip = 0; skip < 2; ++skip) {
    auto engine = std::make_unique<sim::ImageEngine>(sim::ElfImage::load(image_path()));
    sim::ImageEngine &e = *engine;
    e.set_idle_skip(skip == 1);
    sim::Board board(sim::BoardConfig{}, std::move(engine));
    TimedFingerprint fp;
    board.set_observer(&fp);
    EXPECT_EQ(board.run(limit).stop, sim::RunResult::Stop::TimeLimit);
    board.set_observer(nullptr);
    hashes[skip] = fp.hash;
    accesses[skip] = fp.accesses;
    instructions[skip] = e.stats().instructions;
    skipped[skip] = e.stats().skipped;
  }
  EXPECT_GT(accesses[0], 1000U) << "the stretch reaches the panel";
  EXPECT_EQ(accesses[1], accesses[0]);
  EXPECT_EQ(hashes[1], hashes[0]) << "the times of the bus, pin or console events differ";
  EXPECT_EQ(instructions[1], instructions[0]);
  EXPECT_EQ(skipped[0], 0U);
  EXPECT_GT(skipped[1], instructions[1] / 2);
}

} // namespace

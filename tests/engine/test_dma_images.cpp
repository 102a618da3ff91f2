// The DMA controllers and the CRC unit with small images of tests/images on a start-up of
// their own: memory-to-memory copies with their interrupts, widths and priorities and a
// transfer error; a fill of the panel by DMA against the core's, on the same bus; the CRC
// of a known buffer, by the core's stores and by DMA.
#include "image_fixture.h"

#include <algorithm>

#include "sim/core/recorder.h"

namespace {

using testimages::ChipImages;
using Dma = ChipImages;

constexpr std::uint32_t kTc = 1, kHt = 2, kTe = 4; // the images' names of the flags

TEST_P(Dma, CopiesWithIrqsPrioritiesAndErrors)
{
  LOAD_IMAGE_OR_SKIP(r, "dma_copy");
  const sim::RunResult result = r.board->run(sim::from_ms(20));
  ASSERT_EQ(result.stop, sim::RunResult::Stop::Halted);
  ASSERT_EQ(result.where, "done");
  const sim::ElfImage &image = r.image();
  sim::CortexM &cpu = r.engine->cpu();
  const auto at = [&](const char *symbol, std::uint32_t index, std::uint32_t size = 4) {
    const std::uint32_t a = *image.symbol(symbol) + size * index;
    const std::uint32_t w = cpu.read_word(a & ~3U);
    return size == 4 ? w : (w >> (8 * (a & 3U))) & ((1U << (8 * size)) - 1U);
  };

  for (std::uint32_t i = 0; i < 64; ++i)
    ASSERT_EQ(at("copy", i), at("source", i)) << "word " << i;
  // Taken while main slept: half the words moved (and more while the handler ran up to its
  // look at the count), then all of them.
  EXPECT_EQ(r.word("events"), 2U);
  EXPECT_EQ(at("event_flags", 0), kHt);
  EXPECT_LE(at("event_left", 0), 32U);
  EXPECT_GT(at("event_left", 0), 0U);
  EXPECT_EQ(at("event_flags", 1), kTc);
  EXPECT_EQ(at("event_left", 1), 0U);
  EXPECT_EQ(r.word("copy_left"), 0U);
  EXPECT_EQ(r.word("copy_enabled"), m4() ? 0U : 1U) << "the F4 clears EN at the end, the F1 does not";

  // Bytes into words: each cut or zero-extended on the F1, packed four to a word on the F4.
  const std::uint32_t f1_widened[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  const std::uint32_t f4_widened[8] = {0x44332211, 0x88776655};
  for (std::uint32_t i = 0; i < 8; ++i)
    EXPECT_EQ(at("widened", i), m4() ? f4_widened[i] : f1_widened[i]) << "word " << i;

  // The short transfer of the higher priority overtook the long one, which went on after.
  EXPECT_GT(r.word("slow_left_when_fast_done"), 300U);
  EXPECT_LT(r.word("slow_left_when_fast_done"), 400U);
  EXPECT_EQ(r.word("fast_flags"), kTc | kHt);
  for (std::uint32_t i = 0; i < 400; ++i)
    ASSERT_EQ(at("slow_copy", i, 2), 0x5A5AU) << "halfword " << i;
  for (std::uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(at("fast_copy", i, 2), 0x5A5AU) << "halfword " << i;

  EXPECT_EQ(r.word("error_flags"), kTe) << "nothing at 0x30000000";
  EXPECT_EQ(r.word("error_enabled"), 0U);
  if (m4()) {
    EXPECT_EQ(r.word("dma1_flags"), kTe) << "DMA1 does not do memory to memory";
    EXPECT_EQ(r.word("dma1_enabled"), 0U);
  }

  // The code the DMA wrote over runs as written.
  EXPECT_EQ(r.word("code_before"), 1U);
  EXPECT_EQ(r.word("code_after"), 2U);

  // A modelled block: no line of the report calls the controllers' registers unmodelled.
  for (const std::string &line : r.engine->report())
    EXPECT_EQ(line.find("DMA"), std::string::npos) << line;

  // The waits skipped end where executing them ends.
  LOAD_IMAGE_OR_SKIP(executed, "dma_copy");
  executed.engine->set_idle_skip(false);
  ASSERT_EQ(executed.board->run(sim::from_ms(20)).where, "done");
  EXPECT_EQ(executed.board->clock().now(), r.board->clock().now());
  EXPECT_EQ(executed.engine->stats().instructions, r.engine->stats().instructions);
}

TEST_P(Dma, PanelFillIsTheCoresPictureOnTheSameBus)
{
  LOAD_IMAGE_OR_SKIP(r, "dma_panel");
  sim::Recorder rec;
  r.board->set_observer(&rec);
  const sim::RunResult result = r.board->run(sim::from_ms(50));
  r.board->set_observer(nullptr);
  ASSERT_EQ(result.where, "done");
  ASSERT_EQ(r.word("transfers_done"), 2U);
  EXPECT_EQ(r.word("fill_flags"), kTc | kHt);

  const sim::Nt35510 &panel = r.board->panel();
  constexpr int kW = 100;
  for (int y = 20; y < 70; ++y)
    for (int x = 0; x < kW; ++x) {
      ASSERT_EQ(panel.pixel(10 + x, y), 0x1234U) << "the core's fill at " << 10 + x << "," << y;
      ASSERT_EQ(panel.pixel(200 + x, y), 0x1234U) << "the DMA's fill at " << 200 + x << "," << y;
    }
  for (int y = 100; y < 108; ++y)
    for (int x = 0; x < kW; ++x) {
      const std::uint16_t want = std::uint16_t((x < 50 ? 0xF800U : 0x07E0U) + (y - 100));
      ASSERT_EQ(panel.pixel(10 + x, y), want) << "the core's copy at " << 10 + x << "," << y;
      ASSERT_EQ(panel.pixel(200 + x, y), want) << "the DMA's copy at " << 200 + x << "," << y;
    }
  for (const auto &[x, y] :
       {std::pair{9, 20}, {110, 20}, {199, 20}, {300, 20}, {200, 19}, {200, 70}, {200, 108}})
    EXPECT_EQ(panel.pixel(x, y), 0U) << "outside the windows at " << x << "," << y;

  // The DMA's stores are the bus's data stores like the core's, one an item, each one SRAM
  // cycle and the FSMC's four after the one before; the core's stores come only after.
  const auto fill = std::find_if(rec.bus.begin(), rec.bus.end(), [&, n = 0](const sim::BusAccess &a) mutable {
    return a.op == sim::BusOp::WriteReg && a.value == 0x2C00 && ++n == 2;
  });
  ASSERT_NE(fill, rec.bus.end());
  ASSERT_GT(rec.bus.end() - fill, 5000);
  const sim::Time cycle = sim::period_of(m4() ? 16'000'000 : 8'000'000);
  for (int i = 1; i <= 5000; ++i) {
    ASSERT_EQ(fill[i].op, sim::BusOp::WriteRam) << "store " << i;
    ASSERT_EQ(fill[i].value, 0x1234U) << "store " << i;
    if (i > 1) {
      ASSERT_EQ(fill[i].t - fill[i - 1].t, 5 * cycle) << "store " << i;
    }
  }
  EXPECT_EQ(fill[5001].op, sim::BusOp::WriteReg) << "the next window's command";
  EXPECT_GE(fill[5001].t, fill[5000].t);
  // Timed by SysTick from the start to the interrupt: the items and a few instructions.
  EXPECT_GE(r.word("fill_cycles"), 5000U * 5U);
  EXPECT_LT(r.word("fill_cycles"), 5000U * 5U + 200U);
  EXPECT_GE(r.word("copy_cycles"), 800U * 5U);
  EXPECT_LT(r.word("copy_cycles"), 800U * 5U + 200U);
}

TEST_P(Dma, CrcOfAKnownBufferByTheCoreAndByDma)
{
  LOAD_IMAGE_OR_SKIP(r, "crc");
  ASSERT_EQ(r.board->run(sim::from_ms(10)).where, "done");
  // CRC-32/MPEG-2 (polynomial 0x04C11DB7, from all ones, unreflected) of the bytes
  // "12345678", and of 12 34 56 78.
  EXPECT_EQ(r.word("initial"), 0xFFFFFFFFU);
  EXPECT_EQ(r.word("by_core"), 0x49E3C2FBU);
  EXPECT_EQ(r.word("by_dma"), 0x49E3C2FBU);
  EXPECT_EQ(r.word("single"), 0xDF8A8A2BU);
  EXPECT_EQ(r.word("idr"), 0xA5U);
}

INSTANTIATE_TEST_SUITE_P(, Dma, ::testing::Values("f103", "f407"),
                         [](const ::testing::TestParamInfo<const char *> &board) {
                           return std::string(board.param);
                         });

} // namespace

// The core's time as firmware measures it, with small images of tests/images on both
// chips: the DWT's cycle counter (cycle_counter.c), what it counts against the board's
// clock, and the cycles of each class of instruction (instruction_timing.c) against the
// processors' timing tables.
#include "image_fixture.h"

#include <vector>

#include "sim/core/recorder.h"

namespace {

using testimages::ChipImages;
using CoreTiming = ChipImages;

TEST_P(CoreTiming, CycleCounterCountsChargedCycles)
{
  LOAD_IMAGE_OR_SKIP(r, "cycle_counter");
  sim::Recorder rec;
  r.board->set_observer(&rec);
  EXPECT_EQ(r.board->run(sim::from_ms(10)).where, "done");
  r.board->set_observer(nullptr);

  // Without DEMCR.TRCENA the unit reads as zero and takes no writes (ARMv7-M ARM C1.6.5,
  // C1.8): the counter set and enabled then is 0 and stopped once TRCENA is set. CTRL:
  // NUMCOMP 4, every counter present (Cortex-M3/M4 TRM, DWT_CTRL's reset value).
  EXPECT_EQ(r.word("ctrl_off"), 0U);
  EXPECT_EQ(r.word("cyccnt_off"), 0U);
  EXPECT_EQ(r.word("ctrl_on"), 0x40000000U);
  EXPECT_EQ(r.word("cyccnt_lost"), 0U);

  // 1000 turns of SUBS and BNE, the first read's two cycles and a MOV: 3n + 2 (the TRM's
  // tables: a load 2, data processing 1, a branch taken 1 + P with P = 1, not taken 1).
  EXPECT_EQ(r.word("loop_cycles"), 3002U);
  // The board's clock agrees: PB0 high around the measurement at the reset clock, with
  // the call and the rest of each store's block (a pin changes when the block of its
  // store has been charged, up to a dozen instructions on).
  ASSERT_EQ(rec.pins.size(), 2U);
  const sim::Time cycle = sim::period_of(m4() ? 16'000'000 : 8'000'000);
  const double pin_cycles = double(rec.pins[1].t - rec.pins[0].t) / double(cycle);
  EXPECT_NEAR(pin_cycles, 3002.0 + 20.0, 20.0);

  // A write counts on from the value: the read after the store, one cycle later.
  EXPECT_EQ(r.word("written_read"), 0x12345679U);
  // Across the wrap at 2^32 the difference still holds.
  EXPECT_GT(r.word("wrap_from"), 0xFFFFFF00U);
  EXPECT_LT(r.word("wrap_to"), 0x100U);
  EXPECT_EQ(r.word("wrap_to") - r.word("wrap_from"), 302U);
  // Stopped by CYCCNTENA, and by TRCENA (while it is clear the unit reads zero): the
  // loop between the two reads of TRCENA's stop, 302 cycles, is not counted.
  EXPECT_EQ(r.word("stopped"), 0U);
  EXPECT_EQ(r.word("off_reads"), 0U);
  EXPECT_GT(r.word("held_gap"), 0U);
  EXPECT_LT(r.word("held_gap"), 60U);
}

// The Cortex-M3 TRM's instruction timings and load/store timings, the Cortex-M4 TRM's
// instruction set summary and load/store timings, the cycles of the Cortex-M4 FPU's
// instruction set: each case's cycles beyond the two reads of CYCCNT around it.
// P, the pipeline refill, is 1 to 3 in the manuals: 1 for a branch to an immediate address,
// 2 through a register, 3 for a load of the PC, one more for a 32-bit target across two
// fetch words.
struct TimingCase
{
  const char *what;
  std::uint32_t m3, m4; // 0 on the M3: it has no floating-point unit
};
const TimingCase kTimings[] = {
    {"nothing: the measurement's own cost taken off", 0, 0},
    {"8 ADDS: data processing 1", 8, 8},
    {"4 MULS: MUL 1", 4, 4},
    {"4 MLA: MLA 2", 8, 8},
    {"4 UMULL: M3 3 to 5 by early termination (charged 4), M4 1", 16, 4},
    {"4 LDR, each after a NOP: load 2", 12, 12},
    {"4 independent LDR in a row: the first 2, each next pipelined 1", 5, 5},
    {"4 LDR, each from the address the one before loaded: not pipelined", 8, 8},
    {"4 STR: a store 1 (its data phase overlaps the next instruction)", 4, 4},
    {"LDR, STR, LDR, STR: the STR pipelined after its LDR, nothing after a STR", 6, 6},
    {"LDRD, STRD: 1 + N each", 6, 6},
    {"LDM of 4: 1 + N", 5, 5},
    {"LDM of 8: 1 + N", 9, 9},
    {"STM of 4: 1 + N", 5, 5},
    {"STM of 8: 1 + N", 9, 9},
    {"PUSH of 4, POP of 4: 1 + N each", 10, 10},
    {"B over a NOP: 1 + P", 2, 2},
    {"B to a word-aligned 32-bit instruction, and it", 3, 3},
    {"B to a 32-bit instruction across two words, and it: P + 1", 4, 4},
    {"CMP, BNE not taken, 2 NOP: a branch not taken 1", 4, 4},
    {"CMP, BEQ taken over 2 NOP: 1 + P", 3, 3},
    {"MOVS, CBZ taken over 2 NOP: 1 + P", 3, 3},
    {"MOVS, TBB to the second entry, NOP: the load 2, the add 1, P 3", 8, 8},
    {"BL to BX LR, NOP: 1 + P each, P 2 for the BX", 6, 6},
    {"BL to PUSH {r4, lr}, POP {r4, pc}, NOP: POP of the PC 1 + N + P", 12, 12},
    {"10 turns of SUBS, BNE, and the MOV before: 1 + 10 + 9 (1 + P) + 1", 30, 30},
    {"UDIV 1 / 100: quotient 0, the fewest, 2", 2, 2},
    {"UDIV 1000 / 10: quotient of 7 bits", 5, 5},
    {"UDIV 0xFFFFFFFF / 1: quotient of 32 bits, the most, 12", 12, 12},
    {"SDIV -1000000 / 3: quotient of 19 bits", 8, 8},
    {"ADDS, IT, MOVEQ: IT folded onto the 16-bit instruction before, 0", 2, 2},
    {"ADD.W, IT, MOVEQ: IT after a 32-bit instruction, 1", 3, 3},
    {"4 VADD.F32: 1", 0, 4},
    {"2 VMLA.F32: 3", 0, 6},
    {"VDIV.F32: 14", 0, 14},
    {"VSQRT.F32: 14", 0, 14},
    {"VLDR, VSTR: 2 each", 0, 4},
    {"VPUSH of 4, VPOP of 4: 1 + N each", 0, 10},
};

TEST_P(CoreTiming, InstructionsTakeTheTablesCycles)
{
  LOAD_IMAGE_OR_SKIP(r, "instruction_timing");
  EXPECT_EQ(r.board->run(sim::from_ms(10)).where, "done");
  std::vector<const TimingCase *> cases;
  for (const TimingCase &c : kTimings)
    if (m4() || c.m3 != 0 || c.m4 == 0)
      cases.push_back(&c);
  ASSERT_EQ(r.word("count"), cases.size());
  const std::uint32_t measured = *r.image().symbol("measured");
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(r.engine->cpu().read_word(measured + 4 * std::uint32_t(i)), m4() ? cases[i]->m4 : cases[i]->m3)
        << cases[i]->what;
}

// A store to the FSMC goes into the write buffer and the core goes on while its bus cycle
// runs; the next FSMC access waits for that cycle's end (Cortex-M3/M4 TRMs: the write
// buffer; RM0008, RM0090: a mode 1 write ADDSET + DATAST + 1 HCLK, here 7, a read + 2, 8).
// A load stalls the core for its whole cycle. Cycles of 100 turns of each loop, whose
// SUBS and taken BNE cost 3.
TEST_P(CoreTiming, FsmcStoresOverlapTheCore)
{
  LOAD_IMAGE_OR_SKIP(r, "fsmc_overlap");
  EXPECT_EQ(r.board->run(sim::from_ms(10)).where, "done");
  struct Case
  {
    const char *what;
    std::uint32_t cycles;
  };
  const Case cases[] = {
      {"STRH: 1 + 3 under the bus's 7", 700},
      {"STRH, 2 NOP: 1 + 2 + 3 under the bus's 7", 700},
      {"STRH, 6 NOP: 1 + 6 + 3, the bus done meanwhile", 1000},
      {"LDRH: 2 + the read's 8 + 3", 1300},
      {"LDRH, 6 NOP: nothing overlaps a load", 1900},
  };
  ASSERT_EQ(r.word("count"), std::size(cases));
  const std::uint32_t cycles = *r.image().symbol("cycles");
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(r.engine->cpu().read_word(cycles + 4 * std::uint32_t(i)), cases[i].cycles) << cases[i].what;
  // Every access made its bus cycle (the image leaves the panel's pins as they are: the
  // cycles run and reach nothing).
  EXPECT_EQ(r.board->mcu().fsmc.lost(), 5U * 300U);
}

INSTANTIATE_TEST_SUITE_P(, CoreTiming, ::testing::Values("f103", "f407"),
                         [](const ::testing::TestParamInfo<const char *> &board) {
                           return std::string(board.param);
                         });

} // namespace

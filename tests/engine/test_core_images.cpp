// The emulated core with small images of its own (tests/images, built by the chip
// presets): faults through the vector table, the coprocessor rules, the reset request,
// the SysTick interrupt's time and idle skip against executing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/recorder.h"
#include "sim/engine/elf_image.h"
#include "sim/engine/image_engine.h"

namespace {

struct LoadedImage
{
  std::unique_ptr<sim::Board> board;
  sim::ImageEngine *engine = nullptr;
  const sim::ElfImage &image() const { return engine->image(); }
  std::uint32_t word(const char *symbol) const { return engine->cpu().read_word(*image().symbol(symbol)); }
};

class Core : public ::testing::TestWithParam<const char *>
{
protected:
  std::string path(const char *name) const
  {
    return std::string(PANELDEMO_SOURCE_DIR) + "/build-" + GetParam() + "/tests/images/" + name + ".elf";
  }
  LoadedImage load(const char *name)
  {
    if (!std::filesystem::exists(path(name)))
      return {};
    auto engine = std::make_unique<sim::ImageEngine>(sim::ElfImage::load(path(name)));
    LoadedImage r;
    r.engine = engine.get();
    r.board = std::make_unique<sim::Board>(sim::BoardConfig{}, std::move(engine));
    return r;
  }
  bool m4() const { return std::string(GetParam()) == "f407"; }
};

#define LOAD_OR_SKIP(run, name)                                                                              \
  LoadedImage run = load(name);                                                                              \
  if (!run.board)                                                                                            \
  GTEST_SKIP() << path(name) << " is not built (cmake --preset " << GetParam()                               \
               << " && cmake --build --preset " << GetParam() << ")"

TEST_P(Core, LoadFromUnmappedEndsInHardFaultByName)
{
  LOAD_OR_SKIP(r, "fault_unmapped");
  const sim::RunResult result = r.board->run(sim::from_ms(10));
  EXPECT_EQ(result.stop, sim::RunResult::Stop::Halted);
  EXPECT_EQ(result.where, "HardFault_Handler");
  const sim::SystemControl &scs = r.engine->system_control();
  EXPECT_EQ(scs.peek(0xE000ED38), 0x30000000U) << "BFAR";
  EXPECT_NE(scs.peek(0xE000ED28) & (1U << 15), 0U) << "CFSR.BFARVALID";
  EXPECT_NE(scs.peek(0xE000ED2C) & (1U << 30), 0U) << "HFSR.FORCED: escalated from a bus fault";
}

TEST_P(Core, FpuInstructionWithoutCp10IsUsageFault)
{
  LOAD_OR_SKIP(r, "coprocessor");
  const sim::RunResult result = r.board->run(sim::from_ms(10));
  EXPECT_EQ(result.stop, sim::RunResult::Stop::Halted);
  EXPECT_EQ(result.where, "UsageFault_Handler");
  // The M4 has the unit but CPACR has not granted it, the M3 has none: NOCP either way.
  EXPECT_EQ(r.word("cfsr_seen"), 1U << 19);
}

TEST_P(Core, ResetRequestKeepsSramResetsPeripherals)
{
  LOAD_OR_SKIP(r, "sysreset");
  EXPECT_EQ(r.board->run(sim::from_ms(10)).stop, sim::RunResult::Stop::SystemReset);
  EXPECT_EQ(r.word("boots"), 1U);
  r.board->system_reset();
  const sim::RunResult second = r.board->run(sim::from_ms(20));
  EXPECT_EQ(second.stop, sim::RunResult::Stop::Halted);
  EXPECT_EQ(second.where, "done");
  EXPECT_EQ(r.word("boots"), 2U) << "the SRAM survives the reset";
  // GPIOB's configuration at its reset value again (F1 CRL: floating inputs; F4 MODER).
  EXPECT_EQ(r.word("port_config_after_reset"), m4() ? 0x00000280U : 0x44444444U);
}

TEST_P(Core, SysTickFiresLoadPlusOneCyclesAfterEnable)
{
  LOAD_OR_SKIP(r, "systick");
  const sim::RunResult result = r.board->run(sim::from_ms(100));
  EXPECT_EQ(result.stop, sim::RunResult::Stop::Halted);
  EXPECT_EQ(result.where, "SysTick_Handler");
  // At the reset clock (8 MHz HSI on the F1, 16 MHz on the F4): 10000 cycles after the
  // enable, which a few dozen start-up instructions precede; the entry takes 12.
  const sim::Time cycle = sim::period_of(m4() ? 16'000'000 : 8'000'000);
  const sim::Time now = r.board->clock().now();
  EXPECT_GE(now, 10'000 * cycle + 12 * cycle);
  EXPECT_LE(now, 10'000 * cycle + 80 * cycle);
  EXPECT_GT(r.word("spins"), 1000U) << "the foreground ran until the interrupt";
}

TEST_P(Core, ASkippedBusyWaitTimesAsExecutingIt)
{
  sim::Recorder rec[2];
  sim::ImageStats stats[2];
  for (int skip = 0; skip < 2; ++skip) {
    LOAD_OR_SKIP(r, "busy_wait");
    r.engine->set_idle_skip(skip == 1);
    r.board->set_observer(&rec[skip]);
    const sim::RunResult result = r.board->run(sim::from_ms(200));
    EXPECT_EQ(result.where, "done");
    stats[skip] = r.engine->stats();
    r.board->set_observer(nullptr);
  }
  ASSERT_EQ(rec[0].pins.size(), 5U);
  ASSERT_EQ(rec[1].pins.size(), rec[0].pins.size());
  for (std::size_t i = 0; i < rec[0].pins.size(); ++i)
    EXPECT_EQ(rec[1].pins[i].t, rec[0].pins[i].t) << "pin change " << i;
  EXPECT_EQ(stats[1].instructions, stats[0].instructions);
  EXPECT_EQ(stats[0].skipped, 0U);
  EXPECT_GT(stats[1].skipped, stats[1].instructions / 2) << "the waits were skipped";
}

TEST_P(Core, WaitStatesCostWhileThePrefetchBufferIsOff)
{
  LOAD_OR_SKIP(r, "wait_states");
  sim::Recorder rec;
  r.board->set_observer(&rec);
  EXPECT_EQ(r.board->run(sim::from_ms(100)).where, "done");
  r.board->set_observer(nullptr);
  ASSERT_EQ(rec.pins.size(), 4U);
  const double plain = double(rec.pins[1].t - rec.pins[0].t);
  const double waits = double(rec.pins[2].t - rec.pins[1].t);
  const double prefetch = double(rec.pins[3].t - rec.pins[2].t);
  // 10000 turns of SUBS and a taken BNE, and a few instructions around them: three cycles
  // a turn (1, and 1 + P with P = 1); with two wait states each of its two fetches costs
  // two more, seven a turn; behind the prefetch buffer, three again.
  EXPECT_NEAR(waits / plain, 7.0 / 3.0, 0.01);
  EXPECT_NEAR(prefetch / plain, 1.0, 0.01);
  const sim::Time cycle = sim::period_of(m4() ? 16'000'000 : 8'000'000);
  EXPECT_NEAR(plain, double(30'000 * cycle), double(40 * cycle));
}

TEST_P(Core, WaitForInterruptWakesAtEachTick)
{
  LOAD_OR_SKIP(r, "sleep");
  EXPECT_EQ(r.board->run(sim::from_ms(100)).where, "done");
  EXPECT_EQ(r.word("ticks"), 10U);
  EXPECT_EQ(r.word("wakeups"), 5U) << "WFI sleeps until the next tick";
  EXPECT_EQ(r.word("event_wakeups"), 5U) << "and so does WFE";
  EXPECT_EQ(r.word("ticks_after_sev"), r.word("ticks_before_sev")) << "SEV: the WFE after it returns at once";
  // Ten reloads of 8000 core cycles at the reset clock, and the start-up before them.
  const sim::Time cycle = sim::period_of(m4() ? 16'000'000 : 8'000'000);
  EXPECT_GE(r.board->clock().now(), 80'000 * cycle);
  EXPECT_LE(r.board->clock().now(), 80'000 * cycle + 300 * cycle);
  EXPECT_LT(r.engine->stats().instructions, 2'000U) << "asleep, not executing";
}

TEST_P(Core, ASleepNothingCanEndHaltsAtOnce)
{
  LOAD_OR_SKIP(r, "sleep_forever");
  const sim::RunResult result = r.board->run(sim::from_ms(10'000));
  EXPECT_EQ(result.stop, sim::RunResult::Stop::Halted);
  EXPECT_NE(result.where.find("main (asleep, and no interrupt can wake it)"), std::string::npos)
      << result.where;
  EXPECT_LT(r.board->clock().now(), sim::from_ms(1));
}

TEST_P(Core, AMainLoopOfInterruptsOnlyRunsToTheLimit)
{
  LOAD_OR_SKIP(r, "idle_main");
  const sim::RunResult result = r.board->run(sim::from_ms(20));
  EXPECT_EQ(result.stop, sim::RunResult::Stop::TimeLimit) << result.where;
  // A tick every 8000 core cycles: 1 ms on the F103's 8 MHz, 0.5 ms on the F407's 16 MHz.
  EXPECT_NEAR(double(r.word("ticks")), m4() ? 40.0 : 20.0, 1.0);
}

TEST_P(Core, SvcAndPendSvSwitchTasksOnTheProcessStack)
{
  LOAD_OR_SKIP(r, "rtos");
  const sim::RunResult result = r.board->run(sim::from_ms(100));
  EXPECT_EQ(result.where, "done");
  EXPECT_EQ(r.word("svc_ipsr"), 11U) << "SVCall";
  EXPECT_EQ(r.word("svc_number"), 42U) << "the SVC's immediate, from the stacked PC";
  EXPECT_EQ(r.word("pendsv_ipsr"), 14U) << "PendSV";
  EXPECT_EQ(r.word("switches"), 10U);
  const std::uint32_t stacks[2] = {*r.image().symbol("stack_a"), *r.image().symbol("stack_b")};
  for (int t = 0; t < 2; ++t) {
    const std::uint32_t at = *r.image().symbol("task_control") + 4U * t;
    EXPECT_EQ(r.engine->cpu().read_word(at), 2U) << "task " << t << ": Thread mode on the process stack";
    const std::uint32_t sp = r.engine->cpu().read_word(*r.image().symbol("task_stack") + 4U * t);
    EXPECT_GT(sp, stacks[t]) << "task " << t << " on its own stack";
    EXPECT_LE(sp, stacks[t] + 512U) << "task " << t << " on its own stack";
    EXPECT_GT(r.engine->cpu().read_word(*r.image().symbol("runs") + 4U * t), 0U) << "task " << t << " ran";
  }
}

TEST_P(Core, AWaitThatNothingCanEndHaltsAtOnce)
{
  LOAD_OR_SKIP(r, "stuck");
  const sim::RunResult result = r.board->run(sim::from_ms(10'000));
  EXPECT_EQ(result.stop, sim::RunResult::Stop::Halted);
  EXPECT_NE(result.where.find("(a wait nothing can end)"), std::string::npos) << result.where;
  EXPECT_TRUE(result.masked);
  EXPECT_LT(r.board->clock().now(), sim::from_ms(5)) << "found within a few ticks, not at the limit";
}

// What the faults image's handlers noted for each of its cases, in order.
struct Seen
{
  std::uint32_t exception, cfsr, hfsr, mmfar, bfar, pc, r0;
};

std::vector<Seen> seen_by(const LoadedImage &r)
{
  std::vector<Seen> out(r.word("count"));
  const std::uint32_t base = *r.image().symbol("seen");
  r.engine->cpu().read_memory(
      base, std::span(reinterpret_cast<std::uint8_t *>(out.data()), out.size() * sizeof(Seen)));
  return out;
}

struct FaultCase
{
  const char *name;
  std::uint32_t exception; // the handler that ran (IPSR)
  std::uint32_t cfsr, hfsr;
  std::uint32_t pc;        // the stacked PC, or
  const char *at;          // the symbol it is at
  bool ran_once = false;   // R0 = 2: the two instructions before the fault ran once
  std::uint32_t bfar = 0;  // when BFARVALID
  std::uint32_t after = 0; // the stacked PC this many bytes after the symbol
};

constexpr std::uint32_t kHardFault = 3, kMemManage = 4, kBusFault = 5, kUsageFault = 6;
constexpr std::uint32_t kForced = 1U << 30;

// In the order of the image's cases. A branch to where no code can be: the default memory
// map's execute-never regions are a MemManage fault (IACCVIOL, no address), an executable
// one with nothing there a bus fault on the fetch (IBUSERR); the stacked PC is the branch
// target. Then the core's own faults, with the faulting instruction's address stacked and
// the instructions before it in its block run once.
const FaultCase kFaults[] = {
    {"wild: peripherals", kMemManage, 1U << 0, 0, 0x40000000, nullptr},
    {"wild: RCC", kMemManage, 1U << 0, 0, 0x40021000, nullptr},
    {"wild: no peripheral", kMemManage, 1U << 0, 0, 0x464C457E, nullptr},
    {"wild: USB OTG", kMemManage, 1U << 0, 0, 0x50000000, nullptr},
    {"wild: peripheral end", kMemManage, 1U << 0, 0, 0x5FFFFFF0, nullptr},
    {"wild: FSMC registers", kMemManage, 1U << 0, 0, 0xA0000000, nullptr},
    {"wild: DWT", kMemManage, 1U << 0, 0, 0xE0001000, nullptr},
    {"wild: SCB", kMemManage, 1U << 0, 0, 0xE000ED00, nullptr},
    {"wild: nothing in SRAM space", kBusFault, 1U << 8, 0, 0x30000000, nullptr},
    {"UDF: UNDEFINSTR", kUsageFault, 1U << 16, 0, 0, "at_udf", true},
    {"BKPT, no debugger: DEBUGEVT", kHardFault, 0, 1U << 31, 0, "at_bkpt", true},
    {"a coprocessor neither core has: NOCP", kUsageFault, 1U << 19, 0, 0, "at_mcr", true},
    {"a load from nothing: PRECISERR, BFARVALID", kBusFault, (1U << 9) | (1U << 15), 0, 0, "at_load", true,
     0x30000004},
    {"a store to nothing, buffered: IMPRECISERR after it", kBusFault, 1U << 10, 0, 0, "at_store", true, 0, 2},
    {"an unaligned LDREX: UNALIGNED", kUsageFault, 1U << 24, 0, 0, "at_ldrex", true},
    {"an unaligned LDRD: UNALIGNED", kUsageFault, 1U << 24, 0, 0, "at_ldrd", true},
    {"an unaligned LDM: UNALIGNED", kUsageFault, 1U << 24, 0, 0, "at_ldm", true},
    {"an unaligned STMDB: UNALIGNED", kUsageFault, 1U << 24, 0, 0, "at_stm", true},
    {"SDIV by zero with DIV_0_TRP: DIVBYZERO", kUsageFault, 1U << 25, 0, 0, "at_div0", true},
    {"an unaligned LDR with UNALIGN_TRP: UNALIGNED", kUsageFault, 1U << 24, 0, 0, "at_unaligned", true},
    {"a BX to an even address: INVSTATE", kUsageFault, 1U << 17, 0, 0, "at_invstate"},
    {"SVC under PRIMASK: escalated", kHardFault, 0, kForced, 0, "at_after_svc"},
    {"UDF in SVCall at its priority: escalated", kHardFault, 1U << 16, kForced, 0, "at_svc_udf", true},
};

TEST_P(Core, FaultsReachTheirHandlerWithStatusAndPc)
{
  LOAD_OR_SKIP(r, "faults");
  const sim::RunResult result = r.board->run(sim::from_ms(50));
  EXPECT_EQ(result.where, "done");
  EXPECT_LT(r.board->clock().now(), sim::from_ms(1)) << "each fault taken at once";
  const std::vector<Seen> seen = seen_by(r);
  ASSERT_EQ(seen.size(), std::size(kFaults));
  for (std::size_t i = 0; i < std::size(kFaults); ++i) {
    const FaultCase &c = kFaults[i];
    EXPECT_EQ(seen[i].exception, c.exception) << c.name;
    EXPECT_EQ(seen[i].cfsr, c.cfsr) << c.name;
    EXPECT_EQ(seen[i].hfsr, c.hfsr) << c.name;
    const std::uint32_t pc = c.at ? (*r.image().symbol(c.at) & ~1U) + c.after : c.pc;
    EXPECT_EQ(seen[i].pc, pc) << c.name;
    if (c.ran_once) {
      EXPECT_EQ(seen[i].r0, 2U) << c.name;
    }
    if (c.bfar != 0) {
      EXPECT_EQ(seen[i].bfar, c.bfar) << c.name;
    }
  }
  EXPECT_EQ(r.engine->system_control().peek(0xE000ED30), 1U << 1) << "DFSR.BKPT";
}

TEST_P(Core, AFaultInTheHardFaultHandlerLocksTheCoreUp)
{
  LOAD_OR_SKIP(r, "lockup");
  const sim::RunResult result = r.board->run(sim::from_ms(50));
  EXPECT_EQ(result.stop, sim::RunResult::Stop::Halted);
  EXPECT_NE(result.where.find("HardFault_Handler (lockup: a fault in a fault handler)"), std::string::npos)
      << result.where;
  EXPECT_NE(r.engine->system_control().peek(0xE000ED2C) & (1U << 30), 0U) << "HFSR.FORCED: the first one";
}

TEST_P(Core, ExceptionWithVectorTableInNowhereLocksUp)
{
  LOAD_OR_SKIP(r, "vector_nowhere");
  const sim::RunResult result = r.board->run(sim::from_ms(50));
  EXPECT_EQ(result.stop, sim::RunResult::Stop::Halted);
  EXPECT_NE(result.where.find("lockup: no vector table at 0x30000000"), std::string::npos) << result.where;
  EXPECT_NE(r.engine->system_control().peek(0xE000ED2C) & (1U << 1), 0U) << "HFSR.VECTTBL";
}

TEST_P(Core, SysTickTakesLoadAtReloadAndClockAtOnce)
{
  LOAD_OR_SKIP(r, "systick_changes");
  sim::Recorder rec;
  r.board->set_observer(&rec);
  EXPECT_EQ(r.board->run(sim::from_ms(100)).where, "done");
  r.board->set_observer(nullptr);
  ASSERT_EQ(rec.pins.size(), 8U) << "PB0 toggled at each of the eight ticks";
  const double cycle = double(sim::period_of(m4() ? 16'000'000 : 8'000'000));
  const auto interval = [&](std::size_t i) { return double(rec.pins[i].t - rec.pins[i - 1].t) / cycle; };
  // Ticks 1-2 and 2-3 (that reload was taken before the write) at LOAD 7999, then 3999;
  // HCLK halved with 2000 counts left: those take twice the time, from the switch on (not
  // from the next reload, nor counted again from the switch); after it, twice the time.
  EXPECT_NEAR(interval(1), 8000.0, 20.0);
  EXPECT_NEAR(interval(2), 8000.0, 20.0);
  EXPECT_NEAR(interval(3), 4000.0, 20.0);
  EXPECT_NEAR(interval(4), 4000.0, 20.0);
  EXPECT_NEAR(interval(5), 2000.0 + 2 * 2000.0, 40.0);
  EXPECT_NEAR(interval(6), 8000.0, 40.0);
  EXPECT_NEAR(interval(7), 8000.0, 40.0);
}

TEST_P(Core, TheControlBlockReportsTheExceptionsState)
{
  LOAD_OR_SKIP(r, "scb_state");
  EXPECT_EQ(r.board->run(sim::from_ms(10)).where, "done");
  // VECTPENDING the higher-priority of IRQ 3 (0x80) and IRQ 5 (0x40): 16 + 5; ISRPENDING.
  const std::uint32_t two = r.word("icsr_two_pending");
  EXPECT_EQ((two >> 12) & 0x1FFU, 21U);
  EXPECT_NE(two & (1U << 22), 0U);
  EXPECT_EQ(r.word("icsr_none_pending") & ((0x1FFU << 12) | (1U << 22)), 0U);
  EXPECT_EQ(r.word("shcsr_in_svc"), (1U << 18) | (1U << 7)) << "SVCALLACT";
  EXPECT_EQ(r.word("shcsr_in_systick"), (1U << 18) | (1U << 11)) << "SYSTICKACT";
  // TENMS: 1 ms at the maximum HCLK / 8 (9 MHz on the F103, 21 MHz on the F407).
  // SKEW set (1 ms is not exact at every HCLK), NOREF clear (HCLK / 8 is the reference).
  EXPECT_EQ(r.word("calib"), (1U << 30) | (m4() ? 21000U : 9000U));
  const std::vector<std::string> report = r.engine->report();
  const auto named = std::find_if(report.begin(), report.end(), [](const std::string &l) {
    return l.find("read 0xE000EFD0 at pc") != std::string::npos;
  });
  EXPECT_NE(named, report.end()) << "the unmodelled word counted and named in the closing lines";
}

TEST_P(Core, AnExceptionAfterLdrexFailsTheStrex)
{
  LOAD_OR_SKIP(r, "exclusive");
  EXPECT_EQ(r.board->run(sim::from_ms(10)).where, "done");
  EXPECT_EQ(r.word("plain_status"), 0U) << "nothing in between: stored";
  EXPECT_EQ(r.word("pendsv_runs"), 1U);
  EXPECT_EQ(r.word("interrupted_status"), 1U) << "PendSV taken in between: the monitor cleared";
  EXPECT_EQ(r.word("word"), 1U) << "the failed STREX stored nothing";
}

INSTANTIATE_TEST_SUITE_P(, Core, ::testing::Values("f103", "f407"),
                         [](const ::testing::TestParamInfo<const char *> &board) {
                           return std::string(board.param);
                         });

} // namespace

// Semihosting: the calls on the emulated core (results in r0, the image's exit status),
// and the test image that prints and exits with status 3 on both boards; without
// --semihosting its first call is the BKPT's debug event.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "sim/board/board.h"
#include "sim/engine/elf_image.h"
#include "sim/engine/image_engine.h"
#include "sim/engine/semihosting.h"

namespace {

using sim::CoreReg;

// CortexM takes a listener, but these tests call Semihosting directly and run no instructions on
// the core, so both callbacks can be empty.
class NoListener final : public sim::CoreListener
{
public:
  void on_block(std::uint32_t, std::uint32_t) override {}
  void on_exception_return(std::uint32_t) override {}
};

// A core with SRAM only: each call's parameter block at kBlock, strings at kText.
class Calls : public ::testing::Test
{
protected:
  // The block has 0x100 bytes, 64 words, before it would run into the text.
  static constexpr std::uint32_t kSram = 0x20000000, kBlock = kSram + 0x100, kText = kSram + 0x200;
  Calls() { cpu.map_memory(kSram, sram); }
  // Puts the operation in r0 and the block's address in r1, as the firmware would before its BKPT.
  // The return value is the exit status, or nullopt when the image goes on; an operation's own
  // result is read afterwards with r0().
  std::optional<int> call(std::uint32_t operation, std::vector<std::uint32_t> block, std::uint64_t now_ns = 0)
  {
    for (std::size_t i = 0; i < block.size(); ++i)
      cpu.write_word(kBlock + 4 * std::uint32_t(i), block[i]);
    cpu.set_reg(CoreReg::R0, operation);
    // With an empty block r1 is 0, which for 0x18 means a reason of 0 and for 0x04 a null string.
    cpu.set_reg(CoreReg::R1, block.empty() ? 0 : kBlock);
    return semihosting.call(cpu, now_ns);
  }
  // Copies the string with its terminator. There is one slot, so each call overwrites the string
  // before it, and also what a read left at kText.
  std::uint32_t text(const char *s)
  {
    cpu.write_memory(kText, std::span(reinterpret_cast<const std::uint8_t *>(s), std::strlen(s) + 1));
    return kText;
  }
  std::uint32_t r0() const { return cpu.reg(CoreReg::R0); }

  NoListener listener;
  // Backs the mapped SRAM, so a test can look at the core's writes here directly; it must keep its
  // size while cpu uses it.
  std::vector<std::uint8_t> sram = std::vector<std::uint8_t>(0x1000);
  sim::CortexM cpu{sim::CoreModel::CortexM3, listener};
  std::string written;
  std::string input = "ab\ncd";
  // Output collects in `written`; input is handed out a character at a time, then -1 once it is
  // used up.
  sim::Semihosting semihosting{{[this](std::string_view t) { written += t; },
                                [this] {
                                  if (input.empty())
                                    return -1;
                                  const int c = input[0];
                                  input.erase(0, 1);
                                  return c;
                                }}};
};

TEST_F(Calls, ExitStatusesAsTheReasonAndSubcodeSay)
{
  struct Case
  {
    std::uint32_t operation;
    std::vector<std::uint32_t> block; // SYS_EXIT: the reason itself in r1
    int status;
  };
  // 0x20 takes a block of reason and subcode. The subcode counts for 0x20026, the application's
  // exit; a status of 0x105 keeps its low byte, 5.
  const Case cases[] = {
      {0x18, {}, 1},           // no reason
      {0x20, {0x20026, 3}, 3}, // the application's exit with its status
      {0x20, {0x20026, 0}, 0},
      {0x20, {0x20023, 0}, 1},     // a run-time error without a status
      {0x20, {0x20023, 0x105}, 5}, // statuses are a byte, as a process's are
  };
  for (const Case &c : cases)
    EXPECT_EQ(call(c.operation, c.block), std::optional<int>(c.status)) << c.block[0];
  // 0x18 wants the reason itself in r1, where call() would put the block's address, so the
  // registers are set by hand.
  cpu.set_reg(CoreReg::R0, 0x18);
  cpu.set_reg(CoreReg::R1, 0x20026);
  EXPECT_EQ(semihosting.call(cpu, 0), std::optional<int>(0));
  cpu.set_reg(CoreReg::R1, 0x20024); // ADP_Stopped_InternalError
  EXPECT_EQ(semihosting.call(cpu, 0), std::optional<int>(1));
}

TEST_F(Calls, ConsoleTimeAndFeatures)
{
  // A null string neither ends the run nor prints: `written` below starts with the next call's
  // text.
  EXPECT_EQ(call(0x04, {}), std::nullopt);
  cpu.set_reg(CoreReg::R0, 0x04);
  cpu.set_reg(CoreReg::R1, text("zero-terminated\n"));
  semihosting.call(cpu, 0);
  cpu.set_reg(CoreReg::R0, 0x03);
  cpu.set_reg(CoreReg::R1, text("c"));
  semihosting.call(cpu, 0);
  // Name, mode and name length: mode 4 opens the console for writing, mode 0 below for reading,
  // each with its own handle.
  call(0x01, {text(":tt"), 4, 3});
  const std::uint32_t out = r0();
  // The result counts the bytes not written. Four of the ten characters are asked for, so only
  // "0123" reaches the console.
  call(0x05, {out, text("0123456789"), 4});
  EXPECT_EQ(r0(), 0u) << "all written";
  EXPECT_EQ(written, "zero-terminated\nc0123");

  call(0x01, {text(":tt"), 0, 3});
  const std::uint32_t in = r0();
  EXPECT_NE(in, out);
  call(0x09, {in});
  EXPECT_EQ(r0(), 1u) << "the console is a terminal";
  // Reading stops after the newline: "ab\n" fills 3 of 8 bytes, leaving 5. The mask below drops
  // the fourth byte, which the read did not supply.
  call(0x06, {in, kText, 8});
  EXPECT_EQ(r0(), 5u) << "a line of three bytes: five not read";
  EXPECT_EQ(cpu.read_word(kText) & 0xFFFFFF, 0x0A6261u);
  // The next character is 'c', so the line read took nothing past its newline.
  call(0x07, {});
  EXPECT_EQ(r0(), std::uint32_t('c'));

  // 1.259 s is 125.9 centiseconds, cut to 125; likewise 3.9 s gives 3 whole seconds below.
  call(0x10, {}, 1'259'000'000);
  EXPECT_EQ(r0(), 125u) << "centiseconds of virtual time";
  call(0x11, {}, 3'900'000'000);
  EXPECT_EQ(r0(), 3u);

  call(0x01, {text(":semihosting-features"), 0, 21});
  const std::uint32_t features = r0();
  // Five bytes long: the four of the magic word and one of feature bits.
  call(0x0C, {features});
  EXPECT_EQ(r0(), 5u);
  call(0x06, {features, kText, 5});
  EXPECT_EQ(r0(), 0u);
  EXPECT_EQ(cpu.read_word(kText), 0x42464853u) << "SHFB";
  // Offset 0x204 is kText + 4, the fifth byte read.
  EXPECT_EQ(sram[0x204], 0x01) << "the extended exit";

  call(0x01, {text("results.txt"), 4, 11});
  EXPECT_EQ(r0(), 0xFFFFFFFFu) << "no host files";
  call(0x05, {features, kText, 4});
  EXPECT_EQ(r0(), 4u) << "nothing written to the features file";
  call(0x99, {});
  EXPECT_EQ(r0(), 0xFFFFFFFFu) << "an operation there is not";
}

class Semihosted : public ::testing::TestWithParam<const char *>
{
protected:
  std::string path() const
  {
    return std::string(PANELDEMO_SOURCE_DIR) + "/build-" + GetParam() + "/tests/images/semihosting.elf";
  }
};

TEST_P(Semihosted, PrintsAndExitsOrFaultsWithoutTheOption)
{
  // Each board's images come from a build of their own, so a missing one skips the test instead of
  // failing it.
  if (!std::filesystem::exists(path()))
    GTEST_SKIP() << path() << " is not built (cmake --preset " << GetParam() << " && cmake --build --preset "
                 << GetParam() << ")";
  for (const bool on : {true, false}) {
    // A fresh engine and board each round, so the run with semihosting leaves nothing behind for
    // the one without.
    auto engine = std::make_unique<sim::ImageEngine>(sim::ElfImage::load(path()));
    // Taken before the move: the board then owns the engine, which stays at the same address.
    sim::ImageEngine &e = *engine;
    sim::Board board(sim::BoardConfig{}, std::move(engine));
    // The engine is given only a pointer to this, so it has to live until run() returns. Output
    // goes to the board's console, compared below; there is no input.
    sim::Semihosting semihosting({[&](std::string_view t) { board.console_write(t); }, [] { return -1; }});
    if (on)
      e.set_semihosting(&semihosting);
    const sim::RunResult r = board.run(sim::from_ms(1000));
    if (on) {
      EXPECT_EQ(r.stop, sim::RunResult::Stop::Exited);
      EXPECT_EQ(r.exit_status, 3);
      EXPECT_EQ(board.console(),
                "semihosting: hello from the image\n!\nwritten to :tt\nclock advanced\ngreeting\n");
    } else {
      // The debug event of a BKPT with no debugger: a HardFault with DEBUGEVT, DFSR.BKPT.
      EXPECT_EQ(r.stop, sim::RunResult::Stop::Halted);
      EXPECT_EQ(r.where, "HardFault_Handler");
      EXPECT_NE(e.system_control().peek(0xE000ED2C) & (1U << 31), 0U) << "HFSR.DEBUGEVT";
      EXPECT_NE(e.system_control().peek(0xE000ED30) & (1U << 1), 0U) << "DFSR.BKPT";
      EXPECT_EQ(board.console(), "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, Semihosted, ::testing::Values("f103", "f407"));

} // namespace

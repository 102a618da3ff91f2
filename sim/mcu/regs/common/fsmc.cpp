// External-memory controller of both families: the four NOR/SRAM regions' control and
// timing registers and the NAND/PC-card banks' registers. Region 4 carries the panel: its
// words are sim::Fsmc's, which charges each access from them; the others are kept only.
#include <array>

#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/blocks.h"

namespace sim::regs {
namespace {

class FsmcRegs final : public TableBlock<FsmcRegs>
{
public:
  FsmcRegs(Mcu &mcu, std::span<const Reg<FsmcRegs>> table);
  void reset() override { reset_words(); }
  bool clocked() const override { return mcu_.rcc.enabled(clock_enable_); }

  std::uint32_t bcr4(std::uint32_t) const { return mcu_.fsmc.bcr(); }
  std::uint32_t btr4(std::uint32_t) const { return mcu_.fsmc.btr(); }
  std::uint32_t bwtr4(std::uint32_t) const { return mcu_.fsmc.bwtr(); }
  void set_bcr4(std::uint32_t now, std::uint32_t, std::uint32_t)
  {
    apply(now, mcu_.fsmc.btr(), mcu_.fsmc.bwtr());
  }
  void set_btr4(std::uint32_t now, std::uint32_t, std::uint32_t)
  {
    apply(mcu_.fsmc.bcr(), now, mcu_.fsmc.bwtr());
  }
  void set_bwtr4(std::uint32_t now, std::uint32_t, std::uint32_t)
  {
    apply(mcu_.fsmc.bcr(), mcu_.fsmc.btr(), now);
  }

private:
  void apply(std::uint32_t bcr, std::uint32_t btr, std::uint32_t bwtr)
  {
    mcu_.fsmc.configure(bcr, btr, bwtr);
    mcu_.pins_changed(); // recomputes the access costs and whether the bank is usable
  }
  Mcu &mcu_;
  std::uint32_t clock_enable_;
};

using F = FsmcRegs;

// BCRx: MBKEN [0], MUXEN [1], MTYP [3:2], MWID [5:4], FACCEN [6], bit 7 reads 1, BURSTEN [8],
// WAITPOL [9], WRAPMOD [10], WAITCFG [11], WREN [12], WAITEN [13], EXTMOD [14], ASYNCWAIT [15],
// CPSIZE [18:16], CBURSTRW [19], and on the F4 CCLKEN [20].
// BTRx: ADDSET [3:0], ADDHLD [7:4], DATAST [15:8], BUSTURN [19:16], CLKDIV [23:20], DATLAT [27:24],
// ACCMOD [29:28]; BWTRx the same fields for writes.
constexpr std::array<Reg<F>, 27> fsmc_table(std::uint32_t bcr, std::uint32_t bwtr)
{
  return {{
      {.name = "BCR1", .offset = 0x00, .reset = 0x000030DB, .writable = bcr},
      {.name = "BTR1", .offset = 0x04, .reset = 0x0FFFFFFF, .writable = 0x3FFFFFFF},
      {.name = "BCR2", .offset = 0x08, .reset = 0x000030D2, .writable = bcr},
      {.name = "BTR2", .offset = 0x0C, .reset = 0x0FFFFFFF, .writable = 0x3FFFFFFF},
      {.name = "BCR3", .offset = 0x10, .reset = 0x000030D2, .writable = bcr},
      {.name = "BTR3", .offset = 0x14, .reset = 0x0FFFFFFF, .writable = 0x3FFFFFFF},
      {.name = "BCR4",
       .offset = 0x18,
       .reset = 0x000030D2,
       .writable = bcr,
       .get = &F::bcr4,
       .put = &F::set_bcr4},
      {.name = "BTR4",
       .offset = 0x1C,
       .reset = 0x0FFFFFFF,
       .writable = 0x3FFFFFFF,
       .get = &F::btr4,
       .put = &F::set_btr4},
      {.name = "PCR2", .offset = 0x60, .reset = 0x00000018, .writable = 0x000FFE7E},
      {.name = "SR2", .offset = 0x64, .reset = 0x00000040, .writable = 0x0000003F},
      {.name = "PMEM2", .offset = 0x68, .reset = 0xFCFCFCFC, .writable = 0xFFFFFFFF},
      {.name = "PATT2", .offset = 0x6C, .reset = 0xFCFCFCFC, .writable = 0xFFFFFFFF},
      {.name = "ECCR2", .offset = 0x74},
      {.name = "PCR3", .offset = 0x80, .reset = 0x00000018, .writable = 0x000FFE7E},
      {.name = "SR3", .offset = 0x84, .reset = 0x00000040, .writable = 0x0000003F},
      {.name = "PMEM3", .offset = 0x88, .reset = 0xFCFCFCFC, .writable = 0xFFFFFFFF},
      {.name = "PATT3", .offset = 0x8C, .reset = 0xFCFCFCFC, .writable = 0xFFFFFFFF},
      {.name = "ECCR3", .offset = 0x94},
      {.name = "PCR4", .offset = 0xA0, .reset = 0x00000018, .writable = 0x000FFE7E},
      {.name = "SR4", .offset = 0xA4, .reset = 0x00000040, .writable = 0x0000003F},
      {.name = "PMEM4", .offset = 0xA8, .reset = 0xFCFCFCFC, .writable = 0xFFFFFFFF},
      {.name = "PATT4", .offset = 0xAC, .reset = 0xFCFCFCFC, .writable = 0xFFFFFFFF},
      {.name = "PIO4", .offset = 0xB0, .reset = 0xFCFCFCFC, .writable = 0xFFFFFFFF},
      {.name = "BWTR1", .offset = 0x104, .reset = 0x0FFFFFFF, .writable = bwtr},
      {.name = "BWTR2", .offset = 0x10C, .reset = 0x0FFFFFFF, .writable = bwtr},
      {.name = "BWTR3", .offset = 0x114, .reset = 0x0FFFFFFF, .writable = bwtr},
      {.name = "BWTR4",
       .offset = 0x11C,
       .reset = 0x0FFFFFFF,
       .writable = bwtr,
       .get = &F::bwtr4,
       .put = &F::set_bwtr4},
  }};
}

constexpr auto kF1Fsmc = fsmc_table(0x000FFF7F, 0x3FFFFFFF);
constexpr auto kF4Fsmc = fsmc_table(0x001FFF7F, 0x3FFFFFFF);

FsmcRegs::FsmcRegs(Mcu &mcu, std::span<const Reg<FsmcRegs>> table)
    : TableBlock<FsmcRegs>("FSMC", 0xA0000000, 0x1000, table), mcu_(mcu),
      // F1 AHBENR.FSMCEN [8]; F4 AHB3ENR.FSMCEN [0]
      clock_enable_(mcu.family() == Family::F1 ? (0x14U << 8) | 8U : (0x38U << 8) | 0U)
{
}

} // namespace

std::unique_ptr<Block> make_fsmc(Mcu &mcu)
{
  return std::make_unique<FsmcRegs>(mcu, mcu.family() == Family::F1 ? std::span<const Reg<F>>(kF1Fsmc)
                                                                    : std::span<const Reg<F>>(kF4Fsmc));
}

} // namespace sim::regs

// The memory protection unit with a small image of its own (tests/images/mpu.c): its
// registers as the firmware reads them back, each case's fault as the handler sees it
// (exception, fault status, MMFAR, stacked PC), and on the F103, whose core has none, the
// registers answering as that chip's do.
#include "image_fixture.h"

#include <algorithm>
#include <span>
#include <vector>

namespace {

class MpuImage : public testimages::ChipImages
{
};

struct Seen
{
  std::uint32_t exception, cfsr, hfsr, mmfar, pc, shcsr;
};

std::vector<Seen> seen_by(const testimages::LoadedImage &r)
{
  std::vector<Seen> out(std::min<std::uint32_t>(r.word("count"), 20));
  r.engine->cpu().read_memory(
      *r.image().symbol("seen"),
      std::span(reinterpret_cast<std::uint8_t *>(out.data()), out.size() * sizeof(Seen)));
  return out;
}

std::uint32_t symbol(const testimages::LoadedImage &r, const char *name)
{
  return *r.image().symbol(name) & ~1U;
}

constexpr std::uint32_t kNone = 0, kHardFault = 3, kMemManage = 4;
constexpr std::uint32_t kIaccviol = 1U << 0, kDaccviol = 1U << 1, kMunstkerr = 1U << 3, kMstkerr = 1U << 4,
                        kMmarvalid = 1U << 7, kForced = 1U << 30;
constexpr std::uint32_t kPeripheral = 0x40023800;

struct Case
{
  const char *name;
  std::uint32_t exception, cfsr, hfsr = 0;
  const char *at = nullptr;   // the stacked PC: this symbol
  const char *base = nullptr; // MMFAR: this symbol plus
  std::uint32_t offset = 0;   // (or this address alone)
  bool svc_waits = false;     // SVCall pending in the handler
};

// In the order of the image's cases.
const Case kCases[] = {
    {"unprivileged store to the read-only region over the SRAM's", kMemManage, kDaccviol | kMmarvalid, 0,
     "at_unpriv_store_ro", "ro_buf", 8},
    {"unprivileged load from it", kNone, 0},
    {"privileged store to it", kNone, 0},
    {"a call into the SRAM's execute-never region", kMemManage, kIaccviol, 0, "ram_code_xn"},
    {"a call into the executable region in the SRAM", kNone, 0},
    {"a load from an enabled sub-region of no access", kMemManage, kDaccviol | kMmarvalid, 0,
     "at_subregion_on", "guard", 160},
    {"a load from a disabled sub-region: the SRAM's rule", kNone, 0},
    {"a store of four words into the enabled sub-region: MMFAR its first word there", kMemManage,
     kDaccviol | kMmarvalid, 0, "at_straddle", "guard", 128},
    {"a privileged load outside every region, PRIVDEFENA set", kNone, 0},
    {"an unprivileged load outside every region", kMemManage, kDaccviol | kMmarvalid, 0,
     "at_unpriv_background", nullptr, kPeripheral},
    {"a privileged load outside every region, PRIVDEFENA clear", kMemManage, kDaccviol | kMmarvalid, 0,
     "at_privdef_off", nullptr, kPeripheral},
    {"MemManage disabled: escalated", kHardFault, kDaccviol | kMmarvalid, kForced, "at_memmanage_off",
     "ro_buf", 16},
    {"NMI reading the guard, HFNMIENA clear", kNone, 0},
    {"a load from the guard under FAULTMASK", kNone, 0},
    {"stacking for an SVC into the guard: MemManage first", kMemManage, kMstkerr, 0, nullptr, nullptr, 0,
     true},
    {"unstacking from the guard", kMemManage, kMunstkerr},
};

TEST_P(MpuImage, DeniedAccessesFaultAsOnChip)
{
  LOAD_IMAGE_OR_SKIP(r, "mpu");
  const sim::RunResult result = r.board->run(sim::from_ms(50));
  EXPECT_EQ(result.where, "done");
  if (!m4()) {
    // The M3 has no MPU: no regions, the other registers not there (counted in the closing
    // lines), and the store the image meant to forbid lands.
    EXPECT_EQ(r.word("mpu_type"), 0U);
    EXPECT_EQ(r.word("ctrl_read"), 0U);
    EXPECT_EQ(r.engine->cpu().read_word(symbol(r, "ro_buf") + 8), 5U);
    EXPECT_EQ(r.word("count"), 0U);
    const std::vector<std::string> report = r.engine->report();
    EXPECT_TRUE(std::any_of(report.begin(), report.end(), [](const std::string &line) {
      return line.find("write 0xE000ED94") != std::string::npos;
    }));
    return;
  }
  EXPECT_EQ(r.word("mpu_type"), 0x800U) << "eight regions, unified";
  EXPECT_EQ(r.word("ctrl_read"), 5U);
  // Bases with the region number in REGION; the attributes (TEX, S, C, B included) as
  // written, whether through RBAR's VALID and REGION or the alias pair.
  const std::uint32_t expected[10] = {
      0x08000000,
      0x06020025,
      0x20000001,
      0x13060021,
      symbol(r, "ro_buf") | 2,
      0x1206000F,
      symbol(r, "guard") | 3,
      0x10060F0F,
      symbol(r, "ram_code") | 4,
      0x03060009,
  };
  for (unsigned i = 0; i < 10; ++i)
    EXPECT_EQ(r.engine->cpu().read_word(symbol(r, "readback") + 4 * i), expected[i])
        << (i % 2 ? "RASR " : "RBAR ") << i / 2;

  const std::vector<Seen> seen = seen_by(r);
  ASSERT_EQ(seen.size(), std::size(kCases));
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const Case &c = kCases[i];
    EXPECT_EQ(seen[i].exception, c.exception) << c.name;
    if (c.exception == kNone)
      continue;
    EXPECT_EQ(seen[i].cfsr, c.cfsr) << c.name;
    EXPECT_EQ(seen[i].hfsr, c.hfsr) << c.name;
    if (c.at) {
      EXPECT_EQ(seen[i].pc, symbol(r, c.at)) << c.name;
    }
    EXPECT_EQ(seen[i].shcsr & (1U << 15), c.svc_waits ? 1U << 15 : 0U) << c.name << ": SHCSR.SVCALLPENDED";
    if (c.cfsr & kMmarvalid) {
      EXPECT_EQ(seen[i].mmfar, (c.base ? symbol(r, c.base) : 0) + c.offset) << c.name;
    }
  }
  EXPECT_EQ(r.engine->cpu().read_word(symbol(r, "ro_buf") + 8), 0U) << "the denied store never made";
  EXPECT_EQ(r.engine->cpu().read_word(symbol(r, "ro_buf") + 12), 7U) << "the privileged one";
  EXPECT_EQ(r.word("ram_result"), 42U);
  EXPECT_EQ(r.word("nmi_ran"), 1U);
}

INSTANTIATE_TEST_SUITE_P(Boards, MpuImage, ::testing::Values("f103", "f407"),
                         [](const ::testing::TestParamInfo<const char *> &board) {
                           return std::string(board.param);
                         });

} // namespace

#include "mpu.h"

#include <algorithm>

namespace sim {
namespace {

using R = regs::Reg<Mpu>;

// MPU_RASR: XN, AP, TEX, S, C, B, SRD, SIZE, ENABLE.
constexpr std::uint32_t kRasrBits = 0x173FFF3FU;

// The permissions of each AP value: read and write for privileged, then for unprivileged
// code. 0b100 is reserved and allows nothing.
constexpr std::uint8_t kPrivRead = 1, kPrivWrite = 2, kUserRead = 4, kUserWrite = 8, kPrivExec = 16,
                       kUserExec = 32;
constexpr std::uint8_t kAp[8] = {
    0,
    kPrivRead | kPrivWrite,
    kPrivRead | kPrivWrite | kUserRead,
    kPrivRead | kPrivWrite | kUserRead | kUserWrite,
    0,
    kPrivRead,
    kPrivRead | kUserRead,
    kPrivRead | kUserRead,
};

constexpr R kM4Table[] = {
    {"TYPE", 0x00, Mpu::kRegions << 8},
    {"CTRL", 0x04, 0, 0x7, 0, 0, nullptr, &Mpu::set_ctrl},
    {"RNR", 0x08, 0, 0xFF},
    {"RBAR", 0x0C, 0, 0, 0, 0, &Mpu::rbar, &Mpu::set_rbar},
    {"RASR", 0x10, 0, 0, 0, 0, &Mpu::rasr, &Mpu::set_rasr},
    // Aliases of the pair above, so that one STM can write several regions (VALID in each
    // base selects its region).
    {"RBAR_A1", 0x14, 0, 0, 0, 0, &Mpu::rbar, &Mpu::set_rbar},
    {"RASR_A1", 0x18, 0, 0, 0, 0, &Mpu::rasr, &Mpu::set_rasr},
    {"RBAR_A2", 0x1C, 0, 0, 0, 0, &Mpu::rbar, &Mpu::set_rbar},
    {"RASR_A2", 0x20, 0, 0, 0, 0, &Mpu::rasr, &Mpu::set_rasr},
    {"RBAR_A3", 0x24, 0, 0, 0, 0, &Mpu::rbar, &Mpu::set_rbar},
    {"RASR_A3", 0x28, 0, 0, 0, 0, &Mpu::rasr, &Mpu::set_rasr},
};
// Without an MPU only the type register answers, with no regions.
constexpr R kM3Table[] = {{"TYPE", 0x00, 0}};

} // namespace

std::span<const regs::Reg<Mpu>> Mpu::table(CoreModel model)
{
  if (model == CoreModel::CortexM3)
    return kM3Table;
  return kM4Table;
}

Mpu::Mpu(CoreModel model)
    : TableBlock<Mpu>("MPU", kBase, kSize, table(model)), count_(model == CoreModel::CortexM3 ? 0 : kRegions)
{
}

void Mpu::reset()
{
  reset_words();
  ctrl_ = 0;
  regions_ = {};
  decode();
}

std::uint32_t Mpu::read(std::uint32_t address) const
{
  const int reg = find(address - kBase);
  return reg < 0 ? 0 : value(reg);
}

void Mpu::write(std::uint32_t address, std::uint32_t value)
{
  if (const int reg = find(address - kBase); reg >= 0)
    store(reg, value);
}

std::string_view Mpu::register_name(std::uint32_t address) const
{
  const int reg = holds(address) ? find(address - kBase) : -1;
  return reg < 0 ? std::string_view{} : full_name(reg);
}

unsigned Mpu::selected() const { return word_at(0x08) & 0xFFU; }

std::uint32_t Mpu::rbar(std::uint32_t) const
{
  const unsigned n = selected();
  return n < count_ ? regions_[n].rbar | n : 0;
}

std::uint32_t Mpu::rasr(std::uint32_t) const
{
  const unsigned n = selected();
  return n < count_ ? regions_[n].rasr : 0;
}

// VALID (bit 4) set: REGION (bits 3..0) becomes MPU_RNR and the base is that region's.
void Mpu::set_rbar(std::uint32_t, std::uint32_t, std::uint32_t written)
{
  if (written & 0x10U) {
    if ((written & 0xFU) >= count_)
      return; // a region this MPU does not have: ignored
    word_at(0x08) = written & 0xFU;
  }
  const unsigned n = selected();
  if (n >= count_)
    return;
  regions_[n].rbar = written & ~0x1FU;
  decode();
}

void Mpu::set_rasr(std::uint32_t, std::uint32_t, std::uint32_t written)
{
  const unsigned n = selected();
  if (n >= count_)
    return;
  regions_[n].rasr = written & kRasrBits;
  decode();
}

void Mpu::decode()
{
  active_count_ = 0;
  for (unsigned n = count_; n-- > 0;) {
    const Region &r = regions_[n];
    if (!(r.rasr & 1U))
      continue;
    // 2^(SIZE + 1) bytes; the reserved sizes below 32 bytes act as 32.
    const unsigned log2 = std::max(((r.rasr >> 1) & 0x1FU) + 1, 5U);
    const std::uint32_t mask = log2 >= 32 ? 0 : ~((1U << log2) - 1U);
    std::uint8_t permits = kAp[(r.rasr >> 24) & 7U];
    if (!(r.rasr & (1U << 28))) { // not XN: executable where readable
      if (permits & kPrivRead)
        permits |= kPrivExec;
      if (permits & kUserRead)
        permits |= kUserExec;
    }
    // Sub-regions from 256 bytes; below that SRD must be zero and is not looked at.
    active_[active_count_++] = {r.rbar & mask, mask, log2 >= 8 ? log2 - 3 : 0, std::uint8_t(r.rasr >> 8),
                                permits};
  }
}

bool Mpu::allows(std::uint32_t address, Access access, bool privileged) const
{
  if ((address >> 20) == 0xE00U)
    return true; // the private peripheral bus
  for (unsigned i = 0; i < active_count_; ++i) {
    const Active &a = active_[i];
    if ((address & a.mask) != a.base)
      continue;
    if (a.sub_shift != 0 && ((a.srd >> ((address >> a.sub_shift) & 7U)) & 1U))
      continue; // a disabled sub-region: the regions below decide
    static constexpr std::uint8_t kNeed[2][3] = {{kUserRead, kUserWrite, kUserExec},
                                                 {kPrivRead, kPrivWrite, kPrivExec}};
    return a.permits & kNeed[privileged][static_cast<int>(access)];
  }
  return privileged && (ctrl_ & kPrivDefEna);
}

std::optional<std::uint32_t> Mpu::denied(std::uint32_t address, std::uint32_t bytes, Access access,
                                         bool privileged) const
{
  // Every region and sub-region boundary is a multiple of 32 bytes: one look per 32.
  const std::uint64_t end = std::uint64_t(address) + std::max<std::uint32_t>(bytes, 1);
  for (std::uint64_t a = address; a < end; a = (a | 31U) + 1)
    if (!allows(std::uint32_t(a), access, privileged))
      return std::uint32_t(a);
  return std::nullopt;
}

} // namespace sim

#include "image_engine_map.h"

#include <algorithm>

#include "image_engine_internal.h"

namespace sim {
namespace {

constexpr std::uint32_t kSramBitBand = 0x22000000, kPeripheralBase = 0x40000000,
                        kPeripheralBitBand = 0x42000000, kBitBandSize = 0x02000000;
constexpr std::uint32_t kItmBase = 0xE0000000, kDbgmcuBase = 0xE0042000;
constexpr std::uint32_t kRegion1 = 0x60000000, kRegions1To3Size = 0x0C000000, kRegionSize = 0x04000000;
constexpr std::uint32_t kFsmcRegs = 0xA0000000;

// The word `address` falls in, as a narrower read of it returns it.
std::uint32_t lanes(std::uint32_t word, std::uint32_t address, unsigned size)
{
  word >>= 8 * (address & 3U);
  return size >= 4 ? word : word & ((1U << (8 * size)) - 1U);
}

} // namespace

ImageEngine::MemoryMap::MemoryMap(ImageEngine &e)
    : e_(e), sram_bit_band_(e), peripheral_bit_band_(e), itm_(e), dbgmcu_(e), empty_regions_(e)
{
  if (e.model_ == CoreModel::CortexM3) {
    system_memory_.emplace_back(e, 0x1FFFF000, 0x1000); // boot loader, IDs, option bytes
  } else {
    system_memory_.emplace_back(e, 0x1FFF0000, 0x8000); // boot loader, OTP, IDs
    system_memory_.emplace_back(e, 0x1FFFC000, 0x400);  // option bytes
  }
}

void ImageEngine::MemoryMap::map(CortexM &cpu)
{
  cpu.map_io(kSramBitBand, std::uint32_t(e_.sram_.size()) * 32, sram_bit_band_);
  cpu.map_io(kPeripheralBitBand, kBitBandSize, peripheral_bit_band_);
  cpu.map_io(kItmBase, 0x1000, itm_);
  cpu.map_io(kDbgmcuBase, image_layout::kIoPage, dbgmcu_);
  for (SystemMemory &m : system_memory_)
    cpu.map_io(m.base(), m.size(), m);
  cpu.map_io(kRegion1, kRegions1To3Size, empty_regions_);
}

void ImageEngine::MemoryMap::power_on()
{
  itm_.reset();
  dbgmcu_.reset();
}

// ---- bit-band aliases -------------------------------------------------------------------

std::uint32_t ImageEngine::MemoryMap::SramBitBand::io_read(std::uint32_t address, unsigned)
{
  const std::uint32_t bit = address - kSramBitBand;
  return (e_.sram_[bit >> 5] >> ((bit >> 2) & 7U)) & 1U;
}

void ImageEngine::MemoryMap::SramBitBand::io_write(std::uint32_t address, unsigned, std::uint32_t value)
{
  const std::uint32_t bit = address - kSramBitBand;
  std::uint8_t &byte = e_.sram_[bit >> 5];
  const std::uint8_t mask = std::uint8_t(1U << ((bit >> 2) & 7U));
  byte = (value & 1U) ? byte | mask : byte & std::uint8_t(~mask);
}

std::uint32_t ImageEngine::MemoryMap::PeripheralBitBand::io_read(std::uint32_t address, unsigned)
{
  const std::uint32_t bit = address - kPeripheralBitBand;
  const std::uint32_t target = kPeripheralBase + (bit >> 5);
  e_.note_read(target & ~3U);
  try {
    return (e_.regs_->read(target & ~3U, 4, e_.block_pc_) >> ((target & 3U) * 8 + ((bit >> 2) & 7U))) & 1U;
  } catch (...) {
    e_.keep_error();
    return 0;
  }
}

void ImageEngine::MemoryMap::PeripheralBitBand::io_write(std::uint32_t address, unsigned, std::uint32_t value)
{
  ++e_.side_effects_;
  e_.clocks_dirty_ = true;
  const std::uint32_t bit = address - kPeripheralBitBand;
  const std::uint32_t target = kPeripheralBase + (bit >> 5), word = target & ~3U;
  const std::uint32_t mask = 1U << ((target & 3U) * 8 + ((bit >> 2) & 7U));
  try {
    // As on the bus: a locked read of the word, then its write with the one bit changed.
    const std::uint32_t old = e_.regs_->read(word, 4, e_.block_pc_);
    e_.regs_->write(word, 4, (value & 1U) ? old | mask : old & ~mask, e_.block_pc_);
  } catch (...) {
    e_.keep_error();
  }
}

// ---- ITM --------------------------------------------------------------------------------

namespace {
constexpr std::uint32_t kItmTer = 0xE00, kItmTpr = 0xE40, kItmTcr = 0xE80, kItmLar = 0xFB0, kItmLsr = 0xFB4;
constexpr std::uint32_t kUnlockKey = 0xC5ACCE55;
// PID4..PID7, PID0..PID3, CID0..CID3 from 0xFD0.
constexpr std::uint32_t kItmIds[12] = {0x04, 0, 0, 0, 0x01, 0xB0, 0x3B, 0x00, 0x0D, 0xE0, 0x05, 0xB1};
} // namespace

void ImageEngine::MemoryMap::Itm::reset()
{
  ter_ = tpr_ = tcr_ = 0;
  locked_ = true;
}

bool ImageEngine::MemoryMap::Itm::on() const { return e_.scs_->trace_enabled() && (tcr_ & 1U); }

std::uint32_t ImageEngine::MemoryMap::Itm::io_read(std::uint32_t address, unsigned size)
{
  const std::uint32_t off = (address - kItmBase) & ~3U;
  if (!e_.scs_->trace_enabled())
    return 0; // the trace blocks are off without TRCENA
  std::uint32_t v = 0;
  if (off < 0x80)
    v = on() ? 1U : 0U; // FIFOREADY: the port takes a write at once
  else if (off == kItmTer)
    v = ter_;
  else if (off == kItmTpr)
    v = tpr_;
  else if (off == kItmTcr)
    v = tcr_;
  else if (off == kItmLsr)
    v = locked_ ? 3U : 1U; // SLI, SLK
  else if (off >= 0xFD0)
    v = kItmIds[(off - 0xFD0) / 4];
  return lanes(v, address, size);
}

void ImageEngine::MemoryMap::Itm::io_write(std::uint32_t address, unsigned size, std::uint32_t value)
{
  const std::uint32_t off = address - kItmBase;
  if (!e_.scs_->trace_enabled())
    return;
  if (off < 0x80) {
    // A stimulus write of 1, 2 or 4 bytes is one packet of that many bytes.
    const std::uint32_t port = off / 4;
    if (!on() || !((ter_ >> port) & 1U))
      return;
    ++e_.side_effects_;
    if (port == 0 && e_.mcu_->serial_out)
      for (unsigned i = 0; i < size; ++i)
        e_.mcu_->serial_out(Mcu::kTracePort, std::uint8_t(value >> (8 * i)));
    return;
  }
  if (off == kItmLar) {
    locked_ = value != kUnlockKey;
    return;
  }
  if (locked_ || size != 4)
    return; // the control registers take unlocked word writes only
  if (off == kItmTer)
    ter_ = value;
  else if (off == kItmTpr)
    tpr_ = value & 0xFU;
  else if (off == kItmTcr) // ITMENA, TSENA, SYNCENA, TXENA, SWOENA, TSPrescale, GTSFREQ, TraceBusID
    tcr_ = value & 0x007F0F1FU;
}

// ---- DBGMCU -----------------------------------------------------------------------------

std::uint32_t ImageEngine::MemoryMap::DebugMcu::io_read(std::uint32_t address, unsigned size)
{
  const std::uint32_t off = (address - kDbgmcuBase) & ~3U;
  const bool f1 = e_.model_ == CoreModel::CortexM3;
  std::uint32_t v = 0;
  if (off == 0) // REV_ID [31:16], DEV_ID [11:0]: high-density F103 revision Y, F407 revision 1
    v = f1 ? 0x10036414U : 0x10076413U;
  else if (off >= 4 && off <= 0xC && (f1 ? off == 4 : true))
    v = words_[off / 4 - 1];
  return lanes(v, address, size);
}

void ImageEngine::MemoryMap::DebugMcu::io_write(std::uint32_t address, unsigned size, std::uint32_t value)
{
  const std::uint32_t off = address - kDbgmcuBase;
  if (size != 4 || (off & 3U))
    return;
  const bool f1 = e_.model_ == CoreModel::CortexM3;
  // CR: the low-power debug bits and the trace pins; on the F1 also the freeze bits of the
  // timers, watchdogs, CAN and I2C, which the F4 keeps in APB1_FZ and APB2_FZ.
  if (off == 4)
    words_[0] = value & (f1 ? 0x7E3FFFE7U : 0x000000E7U);
  else if (off == 8 && !f1)
    words_[1] = value & 0x06E01DFFU;
  else if (off == 0xC && !f1)
    words_[2] = value & 0x00070003U;
}

// ---- system memory ----------------------------------------------------------------------

ImageEngine::MemoryMap::SystemMemory::SystemMemory(ImageEngine &e, std::uint32_t base, std::uint32_t size)
    : base_(base), bytes_(size, 0)
{
  // The unique ID: the wafer position, lot and wafer number of this board's part.
  static constexpr std::uint8_t kF1Uid[12] = {0x36, 0xFF, 0xD6, 0x05, 0x4E, 0x50,
                                              0x33, 0x31, 0x24, 0x65, 0x16, 0x43};
  static constexpr std::uint8_t kF4Uid[12] = {0x29, 0x00, 0x31, 0x00, 0x0D, 0x47,
                                              0x31, 0x31, 0x30, 0x35, 0x35, 0x38};
  static constexpr std::uint8_t kFlashKib[2] = {0x00, 0x02}; // 512 KiB
  if (e.model_ == CoreModel::CortexM3) {
    static constexpr std::uint8_t kGap[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    put(0x1FFFF7E0, kFlashKib);
    put(0x1FFFF7E2, kGap);
    put(0x1FFFF7E8, kF1Uid);
    // RDP (no read protection), USER, Data0, Data1, WRP0..3 (nothing write-protected), each
    // byte followed by its complement.
    static constexpr std::uint8_t kOptions[16] = {0xA5, 0x5A, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                                                  0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
    put(0x1FFFF800, kOptions);
  } else if (base == 0x1FFF0000) {
    std::fill(bytes_.begin() + (0x1FFF7800 - base), bytes_.begin() + (0x1FFF7A10 - base),
              std::uint8_t{0xFF}); // the one-time-programmable area and its locks, blank
    put(0x1FFF7A10, kF4Uid);
    put(0x1FFF7A22, kFlashKib);
  } else {
    // USER and BOR level, RDP level 0; nWRP: no sector write-protected.
    static constexpr std::uint8_t kOptions[16] = {0xEC, 0xAA, 0x13, 0x55, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  0xFF, 0x0F, 0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF};
    put(0x1FFFC000, kOptions);
  }
}

void ImageEngine::MemoryMap::SystemMemory::put(std::uint32_t address, std::span<const std::uint8_t> bytes)
{
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + (address - base_));
}

std::uint32_t ImageEngine::MemoryMap::SystemMemory::io_read(std::uint32_t address, unsigned size)
{
  std::uint32_t v = 0;
  const std::uint32_t off = address - base_;
  for (unsigned i = 0; i < size && off + i < bytes_.size(); ++i)
    v |= std::uint32_t(bytes_[off + i]) << (8 * i);
  return v;
}

// ---- FSMC regions 1 to 3 ----------------------------------------------------------------

bool ImageEngine::MemoryMap::EmptyRegions::cycle(std::uint32_t address, unsigned size, bool write)
{
  ++e_.side_effects_;
  const std::uint32_t region = (address - kRegion1) / kRegionSize; // 0..2
  // peek reads 0 while the controller is unclocked: MBKEN clear.
  const std::uint32_t bcr = e_.regs_->peek(kFsmcRegs + 8 * region, 4);
  if (!(bcr & 1U)) {
    e_.bus_fault_ = true;
    e_.stop_pending_ = true;
    return false;
  }
  // Mode 1 asynchronous timing, as for the panel's region: a write takes ADDSET + DATAST + 1
  // HCLK cycles, a read ADDSET + DATAST + 2; one bus cycle per memory width.
  const std::uint32_t btr = e_.regs_->peek(kFsmcRegs + 8 * region + 4, 4);
  const std::uint32_t bwtr = e_.regs_->peek(kFsmcRegs + 0x104 + 8 * region, 4);
  const std::uint32_t t = write && (bcr & (1U << 14)) ? bwtr : btr;
  const std::uint32_t cycles = (t & 0xFU) + ((t >> 8) & 0xFFU) + (write ? 1U : 2U);
  const unsigned width = ((bcr >> 4) & 3U) == 0 ? 1U : 2U;
  const unsigned beats = std::max(1U, size / width);
  e_.bus_overlap_ = 0; // after the buffered store before it
  try {
    e_.charge_cycles(std::uint64_t(beats) * cycles);
  } catch (...) {
    e_.keep_error();
  }
  if (write) // buffered: the core goes on meanwhile
    e_.bus_overlap_ = beats * cycles;
  return true;
}

std::uint32_t ImageEngine::MemoryMap::EmptyRegions::io_read(std::uint32_t address, unsigned size)
{
  if (!cycle(address, size, false))
    return 0;
  return size >= 4 ? 0xFFFFFFFFU : (1U << (8 * size)) - 1U; // nothing drives the data lines
}

void ImageEngine::MemoryMap::EmptyRegions::io_write(std::uint32_t address, unsigned size, std::uint32_t)
{
  cycle(address, size, true);
}

} // namespace sim

#include "flash_controller.h"

#include <algorithm>

#include "sim/mcu/mcu.h"

namespace sim {
namespace {

constexpr std::uint32_t kKey1 = 0x45670123, kKey2 = 0xCDEF89AB;
constexpr std::uint32_t kFlashBase = 0x08000000;

// F103: SR BSY [0], PGERR [2], WRPRTERR [4], EOP [5]; CR PG [0], PER [1], MER [2], OPTPG [4],
// OPTER [5], STRT [6], LOCK [7], ERRIE [10], EOPIE [12].
namespace f1 {
constexpr std::uint32_t kBsy = 1U << 0, kPgerr = 1U << 2, kEop = 1U << 5, kFlags = 0x34;
constexpr std::uint32_t kPg = 1U << 0, kPer = 1U << 1, kMer = 1U << 2, kStrt = 1U << 6, kLock = 1U << 7,
                        kCrBits = 0x1477;
constexpr std::uint32_t kPage = 2048;
constexpr Time kProgram = from_ns(52'500), kErase = from_ms(20);
} // namespace f1

// F407: SR EOP [0], OPERR [1], WRPERR [4], PGAERR [5], PGPERR [6], PGSERR [7], BSY [16]; CR PG
// [0], SER [1], MER [2], SNB [6:3], PSIZE [9:8], STRT [16], EOPIE [24], ERRIE [25], LOCK [31].
namespace f4 {
constexpr std::uint32_t kEop = 1U << 0, kPgaerr = 1U << 5, kPgperr = 1U << 6, kPgserr = 1U << 7,
                        kBsy = 1U << 16, kFlags = 0xF3;
constexpr std::uint32_t kPg = 1U << 0, kSer = 1U << 1, kMer = 1U << 2, kStrt = 1U << 16, kEopie = 1U << 24,
                        kLock = 1U << 31, kCrBits = 0x030003FF;
constexpr Time kProgram = from_us(16);
// Typical erase times by the parallelism x8, x16, x32 (x64 as x32): 16 KiB, 64 KiB and
// 128 KiB sectors, and the whole array.
constexpr std::uint32_t kEraseMs[4][4] = {
    {400, 1200, 2000, 16000}, {300, 700, 1300, 11000}, {250, 550, 1000, 8000}, {250, 550, 1000, 8000}};
} // namespace f4

} // namespace

bool FlashController::f1() const { return family_ == Family::F1; }

void FlashController::reset()
{
  locked_ = true;
  key1_seen_ = dead_until_reset_ = bus_error_ = false;
  cr_ = ar_ = flags_ = 0;
  busy_until_ = 0;
  erasing_ = eop_on_end_ = false;
}

void FlashController::key(std::uint32_t value)
{
  if (!locked_)
    return;
  if (!dead_until_reset_ && !key1_seen_ && value == kKey1) {
    key1_seen_ = true;
    return;
  }
  if (!dead_until_reset_ && key1_seen_ && value == kKey2) {
    key1_seen_ = false;
    locked_ = false;
    return;
  }
  // A wrong sequence: locked until the next reset, and the bus answers with an error.
  dead_until_reset_ = true;
  bus_error_ = true;
}

std::uint32_t FlashController::sr() const
{
  const bool busy = clock_.now() < busy_until_;
  const bool ended = eop_on_end_ && !busy;
  if (f1())
    return flags_ | (busy ? f1::kBsy : 0U) | (ended ? f1::kEop : 0U);
  return flags_ | (busy ? f4::kBsy : 0U) | (ended ? f4::kEop : 0U);
}

void FlashController::write_sr(std::uint32_t value)
{
  const std::uint32_t eop = f1() ? f1::kEop : f4::kEop;
  if (eop_on_end_ && clock_.now() >= busy_until_) { // the operation's end shows in the flags
    flags_ |= eop;
    eop_on_end_ = false;
  }
  flags_ &= ~(value & (f1() ? f1::kFlags : f4::kFlags));
}

std::uint32_t FlashController::cr() const
{
  const bool erasing = erasing_ && clock_.now() < busy_until_; // STRT clears with BSY
  if (f1())
    return cr_ | (locked_ ? f1::kLock : 0U) | (erasing ? f1::kStrt : 0U);
  return cr_ | (locked_ ? f4::kLock : 0U) | (erasing ? f4::kStrt : 0U);
}

void FlashController::start(Time duration)
{
  const Time now = clock_.now();
  if (eop_on_end_ && now >= busy_until_)
    flags_ |= f1() ? f1::kEop : f4::kEop;
  // An operation while one is in progress waits for it (the bus stalls).
  busy_until_ = std::max(now, busy_until_) + duration;
  eop_on_end_ = f1() || (cr_ & f4::kEopie);
}

void FlashController::erase(std::uint32_t offset, std::uint32_t size)
{
  if (offset >= size_)
    return;
  size = std::min<std::uint32_t>(size, size_ - offset);
  std::fill_n(array_ + offset, size, std::uint8_t{0xFF});
  if (changed_)
    changed_(offset, size);
}

void FlashController::write_cr(std::uint32_t value)
{
  if (locked_)
    return; // CR takes no write until the keys
  const std::uint32_t lock = f1() ? f1::kLock : f4::kLock, strt = f1() ? f1::kStrt : f4::kStrt;
  cr_ = value & (f1() ? f1::kCrBits : f4::kCrBits) & ~strt;
  if (value & lock) {
    locked_ = true;
    return;
  }
  if (!(value & strt))
    return;
  if (f1()) {
    if (cr_ & f1::kMer) {
      erase(0, size_);
    } else if (cr_ & f1::kPer) {
      const std::uint32_t page = (ar_ >= kFlashBase ? ar_ - kFlashBase : ar_) / f1::kPage;
      erase(page * f1::kPage, f1::kPage);
    } else {
      return;
    }
    erasing_ = true;
    start(f1::kErase);
    return;
  }
  const std::uint32_t psize = (cr_ >> 8) & 3U;
  if (cr_ & f4::kMer) {
    erase(0, size_);
    erasing_ = true;
    start(from_ms(f4::kEraseMs[psize][3]));
  } else if (cr_ & f4::kSer) {
    // Sectors 0..3 of 16 KiB, 4 of 64 KiB, 5.. of 128 KiB.
    const std::uint32_t snb = (cr_ >> 3) & 0xFU;
    const std::uint32_t offset = snb < 4 ? snb * 0x4000 : snb == 4 ? 0x10000 : (snb - 4) * 0x20000;
    const std::uint32_t size = snb < 4 ? 0x4000 : snb == 4 ? 0x10000 : 0x20000;
    if (offset >= size_) {
      flags_ |= f4::kPgserr; // no such sector on this part
      return;
    }
    erase(offset, size);
    erasing_ = true;
    start(from_ms(f4::kEraseMs[psize][snb < 4 ? 0 : snb == 4 ? 1 : 2]));
  } else {
    flags_ |= f4::kPgserr; // STRT with nothing to erase
  }
}

std::uint32_t FlashController::old_value(std::uint32_t offset, unsigned size) const
{
  std::uint32_t v = 0;
  for (unsigned i = 0; i < size && offset + i < size_; ++i)
    v |= std::uint32_t(array_[offset + i]) << (8 * i);
  return v;
}

FlashController::Store FlashController::store(std::uint32_t offset, unsigned size, std::uint32_t value)
{
  const std::uint32_t old = old_value(offset, size);
  const std::uint32_t mask = size >= 4 ? 0xFFFFFFFFU : (1U << (8 * size)) - 1U;
  value &= mask;
  if (f1()) {
    // A store the interface is not set up for, or not a half-word, is a bus error.
    if (locked_ || !(cr_ & f1::kPg) || size != 2)
      return {old, true};
    if (old != 0xFFFF && value != 0) { // only an erased half-word programs (or zero)
      flags_ |= f1::kPgerr;
      return {old, false};
    }
    start(f1::kProgram);
    return {value, false};
  }
  if (locked_ || !(cr_ & f4::kPg)) {
    flags_ |= f4::kPgserr;
    return {old, false};
  }
  const std::uint32_t psize = (cr_ >> 8) & 3U;
  if (size != (1U << psize)) { // the access as wide as PSIZE says
    flags_ |= f4::kPgperr;
    return {old, false};
  }
  if ((offset & 15U) + size > 16U) { // within one 128-bit row
    flags_ |= f4::kPgaerr;
    return {old, false};
  }
  start(f4::kProgram);
  return {old & value, false}; // programming only clears bits
}

} // namespace sim

#include "dwt.h"

namespace sim {
namespace {

constexpr std::uint32_t kCtrl = 0x000, kCyccnt = 0x004, kCpicnt = 0x008, kFoldcnt = 0x018, kPcsr = 0x01C,
                        kComp0 = 0x020, kComparatorsEnd = 0x060;
// NUMCOMP [31:28]: four comparators; NOTRCPKT, NOEXTTRIG, NOCYCCNT and NOPRFCNT clear: the
// trace packets, the external triggers, the cycle counter and the profiling counters are
// all there.
constexpr std::uint32_t kCtrlFixed = 4U << 28;
// CYCCNTENA, POSTPRESET, POSTINIT, CYCTAP, SYNCTAP, PCSAMPLENA [12:0]; EXCTRCENA and the
// event enables [22:16].
constexpr std::uint32_t kCtrlWritable = 0x007F1FFFU;
// COMP: any address; MASK: the ignored low bits [4:0]; FUNCTION: FUNCTION, EMITRANGE,
// CYCMATCH, DATAVMATCH, DATAVSIZE, DATAVADDR0 and DATAVADDR1 (MATCHED reads 0: nothing
// matches here).
constexpr std::uint32_t kComparatorWritable[3] = {0xFFFFFFFFU, 0x1FU, 0x000FFDAFU};
// PID4..PID7, PID0..PID3, CID0..CID3 from 0xFD0.
constexpr std::uint32_t kIds[12] = {0x04, 0, 0, 0, 0x02, 0xB0, 0x3B, 0x00, 0x0D, 0xE0, 0x05, 0xB1};

constexpr const char *kCounterNames[] = {"DWT.CPICNT", "DWT.EXCCNT", "DWT.SLEEPCNT", "DWT.LSUCNT",
                                         "DWT.FOLDCNT"};
constexpr const char *kComparatorNames[4][3] = {{"DWT.COMP0", "DWT.MASK0", "DWT.FUNCTION0"},
                                                {"DWT.COMP1", "DWT.MASK1", "DWT.FUNCTION1"},
                                                {"DWT.COMP2", "DWT.MASK2", "DWT.FUNCTION2"},
                                                {"DWT.COMP3", "DWT.MASK3", "DWT.FUNCTION3"}};

bool comparator(std::uint32_t off) { return off >= kComp0 && off < kComparatorsEnd && (off & 0xFU) != 0xC; }
unsigned comparator_index(std::uint32_t off) { return (off - kComp0) / 16 * 3 + (off & 0xFU) / 4; }

} // namespace

std::string_view Dwt::name(std::uint32_t address) const
{
  const std::uint32_t off = (address - kBase) & ~3U;
  if (off == kCtrl)
    return "DWT.CTRL";
  if (off == kCyccnt)
    return "DWT.CYCCNT";
  if (off >= kCpicnt && off <= kFoldcnt)
    return kCounterNames[(off - kCpicnt) / 4];
  if (off == kPcsr)
    return "DWT.PCSR";
  if (comparator(off))
    return kComparatorNames[(off - kComp0) / 16][(off & 0xFU) / 4];
  if (off >= 0xFD0)
    return "DWT.ID";
  return {};
}

std::uint32_t Dwt::read(std::uint32_t address, std::uint64_t cycle, std::uint32_t pc) const
{
  if (!trace_)
    return 0;
  const std::uint32_t off = (address - kBase) & ~3U;
  std::uint32_t v = 0;
  if (off == kCtrl)
    v = kCtrlFixed | ctrl_;
  else if (off == kCyccnt)
    v = cyccnt(cycle);
  else if (off >= kCpicnt && off <= kFoldcnt)
    v = counters_[(off - kCpicnt) / 4];
  else if (off == kPcsr)
    v = pc;
  else if (comparator(off))
    v = comparators_[comparator_index(off)];
  else if (off >= 0xFD0)
    v = kIds[(off - 0xFD0) / 4];
  return v >> (8 * (address & 3U));
}

void Dwt::write(std::uint32_t address, std::uint32_t value, std::uint64_t cycle)
{
  const std::uint32_t off = address - kBase;
  if (!trace_ || (off & 3U))
    return;
  if (off == kCtrl) {
    hold(cycle);
    ctrl_ = value & kCtrlWritable;
    if (counting())
      resume(cycle);
  } else if (off == kCyccnt) {
    held_ = value;
    if (counting())
      resume(cycle);
  } else if (off >= kCpicnt && off <= kFoldcnt) {
    counters_[(off - kCpicnt) / 4] = std::uint8_t(value);
  } else if (comparator(off)) {
    const unsigned i = comparator_index(off);
    comparators_[i] = value & kComparatorWritable[i % 3];
  }
}

void Dwt::set_trace(bool on, std::uint64_t cycle)
{
  if (on == trace_)
    return;
  hold(cycle);
  trace_ = on;
  if (counting())
    resume(cycle);
}

} // namespace sim

// External interrupt controller of both families over sim::Exti: the masks, the edge
// selection, the software trigger and the pending register (write one to clear). Its
// lines from the pins take their port from AFIO_EXTICR (F1) or SYSCFG_EXTICR (F4). The
// event outputs (EMR) reach nothing: no event is modelled.
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/blocks.h"

namespace sim::regs {
namespace {

class ExtiRegs final : public TableBlock<ExtiRegs>
{
public:
  ExtiRegs(Mcu &mcu, std::uint32_t base);
  void reset() override
  {
    reset_words();
    mcu_.exti.reset();
  }

  std::uint32_t imr(std::uint32_t) const { return exti().imr(); }
  void set_imr(std::uint32_t now, std::uint32_t, std::uint32_t) { exti().set_imr(now); }
  std::uint32_t emr(std::uint32_t) const { return exti().emr(); }
  void set_emr(std::uint32_t now, std::uint32_t, std::uint32_t) { exti().set_emr(now); }
  std::uint32_t rtsr(std::uint32_t) const { return exti().rtsr(); }
  void set_rtsr(std::uint32_t now, std::uint32_t, std::uint32_t) { exti().set_rtsr(now); }
  std::uint32_t ftsr(std::uint32_t) const { return exti().ftsr(); }
  void set_ftsr(std::uint32_t now, std::uint32_t, std::uint32_t) { exti().set_ftsr(now); }
  std::uint32_t swier(std::uint32_t) const { return exti().swier(); }
  void set_swier(std::uint32_t, std::uint32_t, std::uint32_t written) { exti().write_swier(written); }
  std::uint32_t pr(std::uint32_t) const { return exti().pr(); }
  void set_pr(std::uint32_t, std::uint32_t, std::uint32_t written) { exti().clear_pending(written); }

private:
  Exti &exti() { return mcu_.exti; }
  const Exti &exti() const { return mcu_.exti; }
  Mcu &mcu_;
};

using E = ExtiRegs;
// One bit a line in each register: 0..18 on the F1, 0..22 on the F4 (the model masks them).
const Reg<E> kExti[] = {
    {.name = "IMR", .offset = 0x00, .writable = 0x007FFFFF, .get = &E::imr, .put = &E::set_imr},
    {.name = "EMR", .offset = 0x04, .writable = 0x007FFFFF, .get = &E::emr, .put = &E::set_emr},
    {.name = "RTSR", .offset = 0x08, .writable = 0x007FFFFF, .get = &E::rtsr, .put = &E::set_rtsr},
    {.name = "FTSR", .offset = 0x0C, .writable = 0x007FFFFF, .get = &E::ftsr, .put = &E::set_ftsr},
    {.name = "SWIER", .offset = 0x10, .writable = 0x007FFFFF, .get = &E::swier, .put = &E::set_swier},
    {.name = "PR", .offset = 0x14, .clear1 = 0x007FFFFF, .get = &E::pr, .put = &E::set_pr},
};

ExtiRegs::ExtiRegs(Mcu &mcu, std::uint32_t base) : TableBlock<ExtiRegs>("EXTI", base, 0x400, kExti), mcu_(mcu)
{
}

} // namespace

std::unique_ptr<Block> make_exti(Mcu &mcu, std::uint32_t base)
{
  return std::make_unique<ExtiRegs>(mcu, base);
}

} // namespace sim::regs

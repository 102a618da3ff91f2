/*
 * Turns pin edges and software triggers into pending bits, and these into interrupt line levels.
 * Whatever changes the pending bits or the interrupt mask ends in `update`, which sets the levels
 * again from `pr_ & imr_`.
 */
#include "exti.h"

#include "sim/mcu/irq_numbers.h"
#include "sim/mcu/mcu.h"

namespace sim {

const irq::Numbers &irq::numbers(Family family) { return family == Family::F1 ? kF1 : kF4; }

int irq::exti(Family family, int line)
{
  const Numbers &n = numbers(family);
  return line < 5 ? n.exti0_4[line] : line < 10 ? n.exti9_5 : n.exti15_10;
}

Exti::Exti(Family family, InterruptLines &lines)
    : family_(family), lines_(lines), mask_(family == Family::F1 ? 0x7FFFFU : 0x7FFFFFU)
{
}

void Exti::reset()
{
  imr_ = emr_ = rtsr_ = ftsr_ = swier_ = pr_ = 0;
  update();
}

void Exti::set_imr(std::uint32_t v)
{
  // Masking a pending line drops its request but keeps the pending bit, so unmasking raises it
  // again.
  imr_ = v & mask_;
  update();
}

void Exti::write_swier(std::uint32_t v)
{
  // Only bits going from 0 to 1 trigger; one already set must first be cleared through
  // `clear_pending`.
  const std::uint32_t rising = v & ~swier_ & mask_;
  swier_ |= v & mask_;
  pr_ |= rising & imr_;
  update();
}

void Exti::clear_pending(std::uint32_t v)
{
  pr_ &= ~v;
  swier_ &= ~v;
  update();
}

void Exti::edge(int line, bool rising)
{
  const std::uint32_t bit = 1U << line;
  if (line < 0 || line > 31 || !(bit & mask_) || !((rising ? rtsr_ : ftsr_) & bit))
    return;
  pr_ |= bit & imr_;
  update();
}

void Exti::update()
{
  const std::uint32_t request = pr_ & imr_;
  const irq::Numbers &n = irq::numbers(family_);
  for (int line = 0; line < 5; ++line)
    lines_.set(n.exti0_4[line], (request >> line) & 1U);
  lines_.set(n.exti9_5, request & 0x03E0U);
  lines_.set(n.exti15_10, request & 0xFC00U);
  for (const irq::ExtiOther &o : n.exti_other)
    if (o.line != 0)
      lines_.set(o.irq, (request >> o.line) & 1U);
}

} // namespace sim

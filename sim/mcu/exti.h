// External interrupt controller of both families: edge detectors on lines 0..15 from the
// pins (the port of each line chosen by AFIO_EXTICR on the F1, SYSCFG_EXTICR on the F4) and
// on the lines of other peripherals above them, the software trigger, the pending register
// and the masks, driving the EXTI interrupt lines. A selected edge pends its line only
// while its interrupt is unmasked; the request is the pending bits under the mask.
#pragma once

#include <array>
#include <cstdint>

#include "sim/mcu/interrupt_lines.h"

namespace sim {

enum class Family : std::uint8_t;

class Exti
{
public:
  Exti(Family family, InterruptLines &lines);
  void reset();

  // The lines present: 0..18 on the F1, 0..22 on the F4.
  std::uint32_t mask() const { return mask_; }
  std::uint32_t imr() const { return imr_; }
  std::uint32_t emr() const { return emr_; }
  std::uint32_t rtsr() const { return rtsr_; }
  std::uint32_t ftsr() const { return ftsr_; }
  std::uint32_t swier() const { return swier_; }
  std::uint32_t pr() const { return pr_; }
  void set_imr(std::uint32_t v);
  void set_emr(std::uint32_t v) { emr_ = v & mask_; }
  void set_rtsr(std::uint32_t v) { rtsr_ = v & mask_; }
  void set_ftsr(std::uint32_t v) { ftsr_ = v & mask_; }
  // A one written where the bit is zero triggers the line.
  void write_swier(std::uint32_t v);
  // Write one to clear; clears the software trigger too.
  void clear_pending(std::uint32_t v);

  // An edge on `line`; it pends the line if that edge is selected.
  void edge(int line, bool rising);

private:
  void update();
  Family family_;
  InterruptLines &lines_;
  std::uint32_t mask_;
  std::uint32_t imr_ = 0, emr_ = 0, rtsr_ = 0, ftsr_ = 0, swier_ = 0, pr_ = 0;
};

} // namespace sim

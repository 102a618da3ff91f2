#include "usart.h"

namespace sim {

Period Usart::frame(Rate kernel) const
{
  if (!enabled || !transmitter || brr == 0)
    return {};
  return Period::of(kernel) * (std::uint64_t(1 + data_bits + stop_bits) * brr);
}

Time Usart::rx_char_time(Rate kernel) const
{
  if (!enabled || !receiver || brr == 0)
    return kNever;
  return (Period::of(kernel) * (std::uint64_t(1 + data_bits + stop_bits) * brr)).ticks(1);
}

void Usart::reset()
{
  // The far end keeps what it has not sent; the byte on the line is lost.
  std::vector<std::uint8_t> waiting = std::move(far_end);
  const std::size_t next = far_next + (rx_end != kNever ? 1 : 0);
  std::function<void()> told = std::move(far_end_told);
  *this = Usart{};
  far_end = std::move(waiting);
  far_next = std::min(next, far_end.size());
  far_end_told = std::move(told);
}

} // namespace sim

// A serial port's line timing and the far end of its receive line.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core/clock_period.h"
#include "sim/core/virtual_clock.h"

namespace sim {

// A USART's line: frame length, divisor and kernel clock give the character time. The far
// end of the receive line holds the bytes offered to the port (the terminal, a file, a
// scenario's "type"): it sends them back to back, at the port's own character time, while
// the port's receiver is on; it is outside the chip and keeps them across a reset.
class Usart
{
public:
  void reset();
  std::uint32_t brr = 0;
  std::uint32_t cr1 = 0; // as programmed: UE, M, PCE, PS, TE, RE, the interrupt enables
  bool enabled = false, transmitter = false, receiver = false;
  int data_bits = 8, stop_bits = 1;
  Time shift_start = 0;  // when the byte in the shift register started
  Time line_free_at = 0; // when its stop bit ends
  // One character on the line (start, data and stop bits, BRR kernel cycles each), or a
  // stopped period when the port cannot send.
  Period frame(Rate kernel) const;
  // The time one character takes, or kNever when the port cannot send.
  Time char_time(Rate kernel) const { return frame(kernel).ticks(1); }
  // The same for the receiver: kNever while it cannot receive.
  Time rx_char_time(Rate kernel) const;

  std::vector<std::uint8_t> far_end; // offered, from far_next on still to send
  std::size_t far_next = 0;
  Time rx_end = kNever;               // when the byte on the line ends its stop bit
  std::function<void()> far_end_told; // the register model's: new bytes offered
  // TE set with the port enabled: the transmitter sends an idle frame first.
  void start_transmitter(Time now, const Period &frame)
  {
    if (!frame.stopped())
      queue(now, frame);
  }
  // A byte handed to the port at `now`: it starts when the line is free.
  void send(Time now, const Period &frame)
  {
    shift_start = std::max(now, line_free_at);
    queue(now, frame);
  }

private:
  // Characters back to back are timed from the first of them, so that they never drift.
  void queue(Time now, const Period &frame)
  {
    if (now > line_free_at || frame != train_frame_) {
      train_start_ = std::max(now, line_free_at);
      train_frame_ = frame;
      train_chars_ = 0;
    }
    line_free_at = train_start_ + frame.ticks(++train_chars_);
  }
  Time train_start_ = 0;
  Period train_frame_;
  std::uint64_t train_chars_ = 0;
};

} // namespace sim

// Takes a picture of the glass each time it settles: something it shows changed, then
// nothing changed for a while (100 ms by default), which is what a person sees during a
// screen's pause. Also on request (before a reset, at the end).
#pragma once

#include <cstdint>
#include <string>

#include "board.h"

namespace sim {

struct Picture
{
  int index = 0;                               // 1, 2, ... in the order taken
  Time time = 0;                               // when the glass showed it
  std::string reason;                          // "settled", "reset" or "end"
  std::uint64_t bus_writes = 0, bus_reads = 0; // since the previous picture
  Time since_previous = 0;
  const GlassImage *image = nullptr;
  // Of the virtual time since the previous picture was taken: what was not spent waiting
  // (delays, polled flags, sleep), the bus cycles' share of it, and the core clock then.
  Time busy = 0, bus_time = 0;
  std::uint32_t hclk_hz = 0;
};

class PictureSink
{
public:
  virtual void on_picture(const Picture &picture) = 0;

protected:
  ~PictureSink() = default;
};

class GlassCamera final : private TimedEvent
{
public:
  static constexpr Time kSettle = from_ms(100);
  static constexpr Time kPoll = from_ms(5);

  GlassCamera(Board &board, PictureSink &sink);
  ~GlassCamera();
  GlassCamera(const GlassCamera &) = delete;
  GlassCamera &operator=(const GlassCamera &) = delete;

  // A picture now, whatever changed.
  void capture(const char *reason);
  int pictures() const { return count_; }

private:
  void on_time(Time when) override;
  void take(Time at, const char *reason);

  Board &board_;
  PictureSink &sink_;
  VirtualClock::Slot slot_;
  GlassImage image_, previous_;
  Time basis_ = 0; // the last change already in a picture
  bool have_previous_ = false;
  int count_ = 0;
  Time last_time_ = 0;
  std::uint64_t last_writes_ = 0, last_reads_ = 0;
  Time last_now_ = 0, last_waited_ = 0, last_bus_ = 0;
};

} // namespace sim

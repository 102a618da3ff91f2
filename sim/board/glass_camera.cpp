/*
 * Polls the board every kPoll and hands the sink a picture once the glass has been still for
 * kSettle, or at once through capture. Both ways end in take, which reports bus and time counts as
 * differences from the previous picture and then moves those marks forward. basis_ keeps polling
 * from picturing one change twice.
 */
#include "glass_camera.h"

#include <utility>

namespace sim {

GlassCamera::GlassCamera(Board &board, PictureSink &sink)
    : board_(board), sink_(sink), slot_(board.clock().attach(*this))
{
  basis_ = board_.last_glass_change();
  last_time_ = board_.clock().now();
  last_writes_ = board_.mcu().fsmc.writes();
  last_reads_ = board_.mcu().fsmc.reads();
  last_now_ = board_.clock().now();
  last_waited_ = board_.clock().waited();
  last_bus_ = board_.mcu().fsmc.bus_time();
  board_.clock().schedule(slot_, board_.clock().now() + kPoll);
}

GlassCamera::~GlassCamera() { board_.clock().detach(slot_); }

void GlassCamera::on_time(Time when)
{
  board_.clock().schedule(slot_, when + kPoll);
  const Time changed = board_.last_glass_change();
  if (changed <= basis_ || when - changed < kSettle)
    return;
  basis_ = changed;
  board_.render_glass(image_);
  // basis_ has already moved, so later polls do not render this change again; take's marks stay,
  // so the next picture's counts cover this span too.
  if (have_previous_ && image_ == previous_)
    return; // back to what the last picture shows
  // Dated by the change, not by the poll: a change at 202 ms found settled by the poll at 305 ms
  // gives 302 ms.
  take(changed + kSettle, "settled");
}

void GlassCamera::capture(const char *reason)
{
  basis_ = board_.last_glass_change();
  board_.render_glass(image_);
  take(board_.clock().now(), reason);
}

void GlassCamera::take(Time at, const char *reason)
{
  Picture p;
  p.index = ++count_;
  p.time = at;
  p.reason = reason;
  const std::uint64_t writes = board_.mcu().fsmc.writes(), reads = board_.mcu().fsmc.reads();
  p.bus_writes = writes - last_writes_;
  p.bus_reads = reads - last_reads_;
  p.since_previous = at - last_time_;
  const Time now = board_.clock().now(), waited = board_.clock().waited(), bus = board_.mcu().fsmc.bus_time();
  const Time span = now - last_now_, idle = waited - last_waited_;
  p.busy = span > idle ? span - idle : 0;
  p.bus_time = bus - last_bus_;
  p.hclk_hz = board_.mcu().rcc.hclk_hz();
  last_now_ = now;
  last_waited_ = waited;
  last_bus_ = bus;
  last_writes_ = writes;
  last_reads_ = reads;
  last_time_ = at;
  std::swap(previous_.rgb, image_.rgb); // the next render overwrites all of image_
  have_previous_ = true;
  p.image = &previous_;
  sink_.on_picture(p);
}

} // namespace sim

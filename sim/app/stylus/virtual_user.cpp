#include "virtual_user.h"

namespace simapp {
namespace {

constexpr std::uint8_t kCalibrationStep = kScreenCross | kScreenAdjustOk;
constexpr std::uint16_t kGreen = 0x07E0;
constexpr std::uint16_t kBlack = 0x0000;
// Points of the drawing page, in glass pixels.
constexpr int kPenBoxX = 441, kPenBoxY = 10;
constexpr int kResetX = 468, kResetY = 8;
// The page takes one scan (about 0.3 ms with the pen down) per dot, and only a few tens
// of them: a stroke of about 30 pixels a millisecond, slow enough still for the two
// readings of a scan to agree, leaves its dots a few pixels apart.
constexpr sim::Time kStrokeLeg = sim::from_us(750);

} // namespace

std::optional<Action> VirtualUser::next(const ScreenWatch &watch)
{
  if (next_ >= plan_.size()) {
    plan_.clear();
    next_ = 0;
    if (looked_ && watch.shows_adjust_ok())
      plan_drawing();
    else if (looked_)
      plan_tap();
    plan_.push_back(Action::wait_for(kCalibrationStep));
    looked_ = true;
  }
  return plan_[next_++];
}

void VirtualUser::plan_tap()
{
  ++taps_;
  const int dx = int(random_.below(2 * kJitter + 1)) - kJitter;
  const int dy = int(random_.below(2 * kJitter + 1)) - kJitter;
  plan_.push_back(Action::wait(between(kShortestLook, kLongestLook)));
  plan_.push_back(Action::tap_cross(dx, dy, between(kShortestHold, kLongestHold)));
}

void VirtualUser::stroke(int x0, int y0, std::initializer_list<std::pair<int, int>> points)
{
  plan_.push_back(Action::move(x0, y0));
  for (const auto &[x, y] : points)
    plan_.push_back(Action::move(x, y, kStrokeLeg));
}

void VirtualUser::plan_drawing()
{
  ++pages_;
  const int ox = 120 + int(random_.below(160)), oy = 250 + int(random_.below(300));
  if (pages_ % 2 == 1) {
    // Pen box until the pen is green; over to the page, and once the first dot shows
    // (the page goes on after the colour step's pause), a zigzag in green.
    plan_.push_back(Action::press(kPenBoxX, kPenBoxY));
    plan_.push_back(Action::wait_for(kScreenDrawingPage));
    plan_.push_back(Action::wait_for(kScreenPen, kGreen));
    plan_.push_back(Action::move(ox, oy));
    plan_.push_back(Action::wait_for(kScreenChange));
    stroke(ox, oy, {{ox + 15, oy + 15}, {ox + 30, oy}, {ox + 45, oy + 15}, {ox + 60, oy}});
  } else {
    // A short stroke in red; "RST" until the page is being wiped; once it is back (the
    // pen box black), a stroke in black.
    plan_.push_back(Action::press(ox, oy));
    plan_.push_back(Action::wait_for(kScreenDrawingPage));
    stroke(ox, oy, {{ox + 20, oy + 10}});
    plan_.push_back(Action::move(kResetX, kResetY));
    plan_.push_back(Action::wait_while(kScreenDrawingPage));
    plan_.push_back(Action::move(ox, oy + 60));
    plan_.push_back(Action::wait_for(kScreenPen, kBlack));
    stroke(ox, oy + 60, {{ox + 20, oy + 70}, {ox + 40, oy + 60}, {ox + 60, oy + 70}});
  }
  // Held until the page is gone (the reset), then up.
  plan_.push_back(Action::wait_while(kScreenDrawingPage));
  plan_.push_back(Action::lift());
}

} // namespace simapp

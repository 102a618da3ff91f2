/*
 * Runs the board for a web page in slices of virtual time. Page calls only leave requests in
 * fields (pen moves, reset, user switch, slice limits), and the clock's tick applies them between
 * steps of the run, then yields once the slice is used up. Pictures go the other way: the camera
 * hands them over during the run, and they wait in a bounded queue until the page takes them.
 */
#include "web_session.h"

#include <emscripten.h>

#include "sim/app/stylus/screen_names.h"
#include "sim/core/run_control.h"

extern "C" void pd_web_yield(void); // web/yield.js

namespace web {
namespace {

// A change after the glass was still this long starts the next page (as the live window).
constexpr sim::Time kPageStill = sim::from_ms(100);

sim::BoardConfig board_config(const SessionConfig &c)
{
  sim::BoardConfig config; // the command line's defaults
  config.touch_controller = true;
  config.touch.seed = c.seed;
  return config;
}

// The target needs four bytes for every three of the source: a 480 x 800 glass turns 1,152,000
// bytes into 1,536,000.
void to_rgba(const sim::GlassImage &from, std::uint8_t *to)
{
  const std::uint8_t *p = from.rgb.data();
  for (std::size_t i = 0; i < from.rgb.size(); i += 3, to += 4) {
    to[0] = p[i];
    to[1] = p[i + 1];
    to[2] = p[i + 2];
    to[3] = 0xFF;
  }
}

} // namespace

// Switching on a user who is already on keeps that user and its progress; only off and on again
// builds a new one from the same seed.
void UserSwitch::set(bool on)
{
  if (on && !user_)
    user_.emplace(seed_);
  else if (!on)
    user_.reset();
}

std::optional<simapp::Action> UserSwitch::next(const simapp::ScreenWatch &watch)
{
  if (user_)
    return user_->next(watch);
  return simapp::Action::wait(kIdle); // keeps the runner looking, should the user come back
}

Session::Session(SessionConfig config)
    : config_(config), board_(board_config(config)), camera_(board_, *this),
      user_(config.seed, config.virtual_user),
      stylus_(board_.clock(), board_.touch_layer(), board_.panel(), user_), watch_(board_.panel()),
      slot_(board_.clock().attach(*this)), user_wanted_(config.virtual_user)
{
  stylus_.start();
  // The first tick is due at once and slice_end_ starts at 0, so it yields straight away unless
  // the page has set a slice.
  board_.clock().schedule(slot_, board_.clock().now());
}

Session::~Session() { board_.clock().detach(slot_); }

void Session::run()
{
  for (;;) {
    const sim::RunResult r = board_.run(sim::kNever);
    if (r.stop != sim::RunResult::Stop::SystemReset)
      break;
    // Taken before the count goes up, so the picture carries the number of the cycle that just
    // ended.
    camera_.capture("reset");
    ++cycle_;
    board_.system_reset();
  }
  camera_.capture("end");
  halted_ = true;
}

void Session::on_time(sim::Time when)
{
  // Scheduled first because the reset below leaves by an exception, which would otherwise end the
  // ticks.
  board_.clock().schedule(slot_, when + kTick);
  if (user_wanted_ != user_.on()) {
    user_.set(user_wanted_);
    // The user may have gone in the middle of a press, so the stylus is lifted for it.
    if (!user_wanted_)
      board_.touch_layer().lift();
  }
  for (std::size_t i = 0; i < pen_count_; ++i) {
    const Pen &p = pens_[i];
    if (p.kind == Pen::Down)
      board_.touch_layer().press(p.x, p.y);
    else if (p.kind == Pen::Move)
      board_.touch_layer().move(p.x, p.y);
    else
      board_.touch_layer().lift();
  }
  pen_count_ = 0;
  follow_pages();
  if (reset_) {
    // Cleared before the throw, or the next tick would reset again.
    reset_ = false;
    throw sim::SystemResetRequest{}; // the board's reset button
  }
  // The wall clock is looked at every few ticks: a call out to the page each time costs.
  if (when >= slice_end_ || (++ticks_ % kWallEvery == 0 && emscripten_get_now() >= deadline_))
    pd_web_yield();
}

void Session::queue(Pen pen)
{
  // Down, Move, Move, Up is kept as Down, last Move, Up: presses and lifts are never merged, so a
  // quick tap survives.
  if (pen_count_ > 0 && pen.kind == Pen::Move && pens_[pen_count_ - 1].kind == Pen::Move) {
    pens_[pen_count_ - 1] = pen; // within a tick only the last place counts
    return;
  }
  if (pen_count_ < pens_.size())
    pens_[pen_count_++] = pen;
}

void Session::follow_pages()
{
  if (!board_.glass_lit()) {
    page_ = 0;
    return;
  }
  const sim::Time change = board_.last_glass_change();
  if (change > last_change_seen_) {
    // With changes at 500, 550 and 700 ms after a dark glass, 500 starts page 1, 550 belongs to
    // it, and 700, after 150 ms of stillness, starts page 2.
    if (page_ == 0 || change - last_change_seen_ >= kPageStill)
      ++page_;
    last_change_seen_ = change;
  }
}

std::string Session::screen_name() const { return screen_name(image_); }

// The first match wins, and the page count is the last resort. Only the numbered title is read
// from `glass`; the other checks use the board's present state.
std::string Session::screen_name(const sim::GlassImage &glass) const
{
  if (!board_.glass_lit())
    return "dark";
  if (watch_.shows_drawing_page())
    return "drawing-page";
  if (watch_.shows_adjust_ok())
    return "text-ok";
  if (watch_.find_cross())
    return "cross";
  if (std::string numbered = simapp::screen_name(glass); !numbered.empty())
    return numbered; // "test N", as the page's own title numbers it
  return page_ > 0 ? "screen " + std::to_string(page_) : "lit";
}

bool Session::render(bool force)
{
  const sim::Time change = board_.last_glass_change();
  const bool lit = board_.glass_lit();
  // The light is compared too, as it is tracked apart from the time of the last change.
  if (!force && change == shown_change_ && lit == shown_lit_)
    return false;
  board_.render_glass(image_);
  to_rgba(image_, rgba_.data());
  shown_change_ = change;
  shown_lit_ = lit;
  return true;
}

void Session::on_picture(const sim::Picture &p)
{
  PagePicture picture;
  if (!spare_.empty()) {
    picture.rgba = std::move(spare_.back());
    spare_.pop_back();
  }
  // The dropped picture's buffer is reused for the new one.
  if (pictures_.size() >= kPictureQueue) { // the page stopped looking: the oldest gives way
    picture.rgba = std::move(pictures_.front().rgba);
    pictures_.pop_front();
  }
  picture.rgba.resize(kRgbaBytes);
  picture.index = p.index;
  picture.cycle = cycle_;
  picture.time = p.time;
  picture.reason = p.reason;
  picture.screen = screen_name(*p.image);
  to_rgba(*p.image, picture.rgba.data());
  pictures_.push_back(std::move(picture));
}

void Session::picture_taken()
{
  if (pictures_.empty())
    return;
  spare_.push_back(std::move(pictures_.front().rgba));
  pictures_.pop_front();
}

} // namespace web

/*
 * Opens the window, then builds live views that tie it to a board, a camera and a stylus log. The
 * view gets the window by reference, and its callbacks hold this object, the camera and the log by
 * reference, so all of these must outlive it. The options are kept by reference too and are read
 * again in attach.
 */
#include "live_window.h"

#include <cstdio>
#include <stdexcept>

#include "sim/app/stylus/screen_names.h"

namespace simapp {

LiveWindow::LiveWindow(const Options &o) : options_(o)
{
  if (const std::string problem = sim::GlassWindow::display_problem(); !problem.empty())
    throw std::runtime_error(problem);
  window_ = std::make_unique<sim::GlassWindow>(o.scale, "paneldemo " + o.board, true);
  if (!window_->note().empty())
    std::fprintf(stderr, "paneldemo-sim: %s\n", window_->note().c_str());
}

std::unique_ptr<sim::LiveView> LiveWindow::attach(sim::Board &board, sim::GlassCamera &camera, StylusLog &log)
{
  watch_.emplace(board.panel());
  sim::LiveViewConfig config;
  config.speed = options_.speed;
  auto view = std::make_unique<sim::LiveView>(board, *window_, config);
  view->on_snapshot = [&camera] { camera.capture("snapshot"); };
  view->on_pen = [&log](sim::Time t, const sim::PenEvent &e) {
    using Kind = sim::PenEvent::Kind;
    log.note(t, e.kind == Kind::Down   ? Action::press(e.x, e.y)
                : e.kind == Kind::Move ? Action::move(e.x, e.y)
                                       : Action::lift());
  };
  // A test page by the number in its title, as the glass shows it; the calibration's
  // screens by the names the scenarios give them.
  view->screen_name = [this](const sim::GlassImage &glass) -> std::string {
    // The first match wins: a page with a name of its own comes before the three calibration
    // tests, and an empty string means that nothing was recognised.
    if (std::string name = screen_name(glass); !name.empty())
      return name;
    if (watch_->shows_drawing_page())
      return "drawing-page";
    if (watch_->shows_adjust_ok())
      return "text-ok";
    if (watch_->find_cross())
      return "cross";
    return {};
  };
  return view;
}

} // namespace simapp

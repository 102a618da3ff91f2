// --window: the live window of a run. Opened before anything else so that a missing
// display is told at once (one line, status 2); attached to the board once the run's
// camera and stylus log exist.
#pragma once

#include <memory>
#include <optional>

#include "sim/app/options.h"
#include "sim/app/outputs/stylus_log.h"
#include "sim/app/stylus/screen_watch.h"
#include "sim/board/board.h"
#include "sim/board/glass_camera.h"
#include "sim/view/glass_window.h"
#include "sim/view/live_view.h"

namespace simapp {

class LiveWindow
{
public:
  // Throws std::runtime_error with one line when there is no display or no window.
  explicit LiveWindow(const Options &o);

  // Shows `board` while the view lives (it must go before the board, the camera and the
  // log); S takes a picture with `camera`, the mouse's pen actions go to `log`.
  std::unique_ptr<sim::LiveView> attach(sim::Board &board, sim::GlassCamera &camera, StylusLog &log);

private:
  const Options &options_;
  std::unique_ptr<sim::GlassWindow> window_;
  std::optional<ScreenWatch> watch_;
};

} // namespace simapp

#include "glass_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace sim {
namespace {

[[noreturn]] void sdl_failed(const char *what)
{
  throw std::runtime_error(std::string("--window: ") + what + ": " + SDL_GetError());
}

bool env_set(const char *name)
{
  const char *v = std::getenv(name);
  return v && *v;
}

// The largest of 2, 1 and 0.5, no more than `most`, at which the glass fits the usable
// screen (0.5 when none does; `most` when the screen is not known).
double fitting_scale(double most, SDL_Rect &usable)
{
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0)
    return most;
  for (double s : {2.0, 1.0})
    if (s <= most && GlassImage::kWidth * s <= usable.w && GlassImage::kHeight * s <= usable.h)
      return s;
  return 0.5;
}

std::string scale_text(double s)
{
  char text[16];
  std::snprintf(text, sizeof text, "%g", s);
  return text;
}

} // namespace

std::string GlassWindow::display_problem()
{
  if (env_set("DISPLAY") || env_set("WAYLAND_DISPLAY"))
    return {};
  return "--window needs a display: DISPLAY is not set and there is no Wayland (WAYLAND_DISPLAY)";
}

GlassWindow::GlassWindow(double scale, const std::string &title, bool within_screen)
{
  // Ctrl-C and kill stay the program's own: they end the run as an interruption.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Only the display the environment names (SDL_VIDEODRIVER, if set, wins over this).
  SDL_SetHint(SDL_HINT_VIDEODRIVER, env_set("WAYLAND_DISPLAY") ? "wayland,x11" : "x11");
  // A display that does not answer fails here; a window drawn nowhere (the library's
  // fallback) is no window either. A driver named in SDL_VIDEODRIVER is taken as it is.
  const char *display = std::getenv(env_set("WAYLAND_DISPLAY") ? "WAYLAND_DISPLAY" : "DISPLAY");
  const std::string no_display = std::string("--window: cannot open the display ") +
                                 (display ? display : "") +
                                 ": no X server or Wayland compositor answers there";
  // A busy server refuses a connection now and then (its queue of new ones full): tried
  // again for a moment before it counts as not answering.
  for (int tries = 1; SDL_Init(SDL_INIT_VIDEO) != 0; ++tries) {
    if (tries == 10)
      throw std::runtime_error(no_display + " (" + SDL_GetError() + ")");
    SDL_Delay(20);
  }
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (!env_set("SDL_VIDEODRIVER") && driver != "x11" && driver != "wayland") {
    SDL_Quit();
    throw std::runtime_error(no_display);
  }
  SDL_Rect usable{};
  scale_ = scale > 0 && !within_screen ? scale : fitting_scale(scale > 0 ? scale : 2.0, usable);
  if (scale > 0 && scale_ < scale)
    note_ = "--window: --scale " + scale_text(scale) + " does not fit the screen (" +
            std::to_string(usable.w) + " x " + std::to_string(usable.h) + " usable): scale " +
            scale_text(scale_);
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             int(GlassImage::kWidth * scale_), int(GlassImage::kHeight * scale_), 0);
  if (!window_) {
    SDL_Quit();
    sdl_failed("cannot open the window");
  }
  SDL_SetWindowResizable(window_, SDL_TRUE);
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_)
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                 GlassImage::kWidth, GlassImage::kHeight);
  if (!renderer_ || !texture_) {
    const std::string error = SDL_GetError();
    if (renderer_)
      SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_Quit();
    throw std::runtime_error("--window: cannot draw in the window: " + error);
  }
  // Scaled by whole pixels (or halves): no smoothing, as the glass's pixels are.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
  // The size asked for: what the server reports may lag behind it for a moment.
  fit(int(GlassImage::kWidth * scale_), int(GlassImage::kHeight * scale_));
}

void GlassWindow::fit(int w, int h)
{
  if (w <= 0 || h <= 0)
    return;
  scale_ = std::min(double(w) / GlassImage::kWidth, double(h) / GlassImage::kHeight);
  area_w_ = std::max(1, int(GlassImage::kWidth * scale_ + 0.5));
  area_h_ = std::max(1, int(GlassImage::kHeight * scale_ + 0.5));
  area_x_ = (w - area_w_) / 2;
  area_y_ = (h - area_h_) / 2;
}

GlassWindow::~GlassWindow()
{
  SDL_DestroyTexture(texture_);
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
  SDL_Quit();
}

void GlassWindow::set_title(const std::string &title) { SDL_SetWindowTitle(window_, title.c_str()); }

std::string GlassWindow::title() const { return SDL_GetWindowTitle(window_); }

void GlassWindow::show(const GlassImage &image)
{
  SDL_UpdateTexture(texture_, nullptr, image.rgb.data(), GlassImage::kWidth * 3);
  present();
}

void GlassWindow::present()
{
  const SDL_Rect area{area_x_, area_y_, area_w_, area_h_};
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &area);
  SDL_RenderPresent(renderer_);
}

void GlassWindow::to_glass(int wx, int wy, int &x, int &y) const
{
  x = std::clamp(int((wx - area_x_) / scale_), 0, GlassImage::kWidth - 1);
  y = std::clamp(int((wy - area_y_) / scale_), 0, GlassImage::kHeight - 1);
}

void GlassWindow::poll(WindowInput &input)
{
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    int x = 0, y = 0;
    switch (e.type) {
    case SDL_QUIT:
      input.closed();
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE)
        input.closed();
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        // The window's size as it is now: an event may be late, or an earlier window's.
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        fit(w, h);
      }
      // The frame again at the new size, or where it was covered, even while paused.
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED)
        present();
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button == SDL_BUTTON_LEFT) {
        pen_ = true;
        to_glass(e.button.x, e.button.y, x, y);
        input.pen_down(x, y);
      }
      break;
    case SDL_MOUSEMOTION:
      if (pen_) {
        to_glass(e.motion.x, e.motion.y, x, y);
        input.pen_move(x, y);
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT && pen_) {
        pen_ = false;
        input.pen_up();
      }
      break;
    case SDL_KEYDOWN:
      if (e.key.repeat)
        break;
      switch (e.key.keysym.sym) {
      case SDLK_r:
        input.key(WindowKey::Reset);
        break;
      case SDLK_SPACE:
        input.key(WindowKey::Pause);
        break;
      case SDLK_s:
        input.key(WindowKey::Snapshot);
        break;
      case SDLK_q:
      case SDLK_ESCAPE:
        input.key(WindowKey::Quit);
        break;
      default:
        break;
      }
      break;
    default:
      break;
    }
  }
}

std::vector<std::uint8_t> GlassWindow::read_back() const
{
  std::vector<std::uint8_t> rgb(std::size_t(area_w_) * std::size_t(area_h_) * 3);
  // The frame again, read before it is presented (a presented buffer may be gone).
  const SDL_Rect area{area_x_, area_y_, area_w_, area_h_};
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &area);
  if (SDL_RenderReadPixels(renderer_, &area, SDL_PIXELFORMAT_RGB24, rgb.data(), area_w_ * 3) != 0)
    throw std::runtime_error(std::string("cannot read the window back: ") + SDL_GetError());
  return rgb;
}

} // namespace sim

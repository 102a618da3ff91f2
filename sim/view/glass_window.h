// An SDL window showing the 480 x 800 glass at a whole or half scale, and what the person
// in front of it does: the mouse on the glass (in glass pixels), the keys, closing it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/board/board.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace sim {

enum class WindowKey : std::uint8_t
{
  Reset,    // R
  Pause,    // Space
  Snapshot, // S
  Quit,     // Q, Esc
};

// What the window tells: pen events in glass pixels (clamped to the glass), keys, close.
class WindowInput
{
public:
  virtual void pen_down(int x, int y) = 0;
  virtual void pen_move(int x, int y) = 0;
  virtual void pen_up() = 0;
  virtual void key(WindowKey key) = 0;
  virtual void closed() = 0;

protected:
  ~WindowInput() = default;
};

class GlassWindow
{
public:
  // Why no window can be opened here ("" when a display is there): no X display and no
  // Wayland in the environment.
  static std::string display_problem();

  // Opens the window, resizable; `scale` 0 picks the largest of 2, 1 and 0.5 that fits the
  // screen, and `within_screen` brings a scale that does not fit down to one that does
  // (note() says so). Throws std::runtime_error with a one-line reason.
  GlassWindow(double scale, const std::string &title, bool within_screen = false);
  ~GlassWindow();
  GlassWindow(const GlassWindow &) = delete;
  GlassWindow &operator=(const GlassWindow &) = delete;

  // Glass pixels to window pixels, and the glass's size in the window, as it is drawn now:
  // the window's size may change (the user, a tiling window manager), the glass keeps its
  // shape, centred between black bars.
  double scale() const { return scale_; }
  int width() const { return area_w_; }
  int height() const { return area_h_; }
  // "" or one line on the scale asked for that did not fit the screen.
  const std::string &note() const { return note_; }
  void set_title(const std::string &title);
  std::string title() const;
  // Shows the picture and presents the frame.
  void show(const GlassImage &image);
  // Passes the events that came since the last call to `input`.
  void poll(WindowInput &input);
  // The glass's pixels in the window as last presented, RGB888, width() x height().
  std::vector<std::uint8_t> read_back() const;

private:
  void to_glass(int wx, int wy, int &x, int &y) const;
  // The glass's place in a window of w x h pixels.
  void fit(int w, int h);
  // The last picture shown, drawn and presented again.
  void present();

  SDL_Window *window_ = nullptr;
  SDL_Renderer *renderer_ = nullptr;
  SDL_Texture *texture_ = nullptr;
  double scale_ = 1;
  int area_x_ = 0, area_y_ = 0, area_w_ = 0, area_h_ = 0;
  std::string note_;
  bool pen_ = false;
};

} // namespace sim

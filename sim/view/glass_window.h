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

  // Opens the window; `scale` 0 picks the largest of 2, 1 and 0.5 that fits the screen.
  // Throws std::runtime_error with a one-line reason.
  GlassWindow(double scale, const std::string &title);
  ~GlassWindow();
  GlassWindow(const GlassWindow &) = delete;
  GlassWindow &operator=(const GlassWindow &) = delete;

  double scale() const { return scale_; }
  int width() const { return width_; }
  int height() const { return height_; }
  void set_title(const std::string &title);
  std::string title() const;
  // Shows the picture and presents the frame.
  void show(const GlassImage &image);
  // Passes the events that came since the last call to `input`.
  void poll(WindowInput &input);
  // The window's pixels as last presented, RGB888 at the window's size.
  std::vector<std::uint8_t> read_back() const;

private:
  void to_glass(int wx, int wy, int &x, int &y) const;

  SDL_Window *window_ = nullptr;
  SDL_Renderer *renderer_ = nullptr;
  SDL_Texture *texture_ = nullptr;
  double scale_ = 1;
  int width_ = 0, height_ = 0;
  bool pen_ = false;
};

} // namespace sim

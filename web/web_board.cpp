// What the page calls: the board of this module (one module per board, as the firmware's
// globals exist once per program), its slices of virtual time, its stylus and buttons,
// and what it shows. Plain C functions over numbers and pointers into the module's memory.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <emscripten.h>

#include "web_session.h"

namespace {

std::unique_ptr<web::Session> g_session; // the one board of this module
std::string g_text;                      // the last string handed to the page

web::Session &session() { return *g_session; }

const char *hand_over(std::string text)
{
  g_text = std::move(text);
  return g_text.c_str();
}

} // namespace

extern "C" {

// Powers the board on and runs it; returns at the end of the first (empty) slice, and
// again each time the page resumes it, until the core halts. Once per module.
EMSCRIPTEN_KEEPALIVE void pd_web_start(double seed, int virtual_user)
{
  if (g_session)
    return;
  web::SessionConfig config;
  config.seed = std::uint64_t(seed);
  config.virtual_user = virtual_user != 0;
  g_session = std::make_unique<web::Session>(config);
  g_session->run();
}

EMSCRIPTEN_KEEPALIVE const char *pd_web_board() { return sim::board_name(session().board().kind()); }

// The next slice: `virtual_ms` of virtual time at most, `wall_ms` of the wall clock at most.
EMSCRIPTEN_KEEPALIVE void pd_web_slice(double virtual_ms, double wall_ms)
{
  const sim::Time now = session().board().clock().now();
  session().set_slice(now + sim::Time(virtual_ms * 1e-3 * double(sim::kReferenceHz)),
                      emscripten_get_now() + wall_ms);
}

EMSCRIPTEN_KEEPALIVE double pd_web_now_ms()
{
  return double(session().board().clock().now()) * 1e3 / double(sim::kReferenceHz);
}
EMSCRIPTEN_KEEPALIVE int pd_web_cycle() { return session().cycle(); }
EMSCRIPTEN_KEEPALIVE int pd_web_halted() { return session().halted(); }
EMSCRIPTEN_KEEPALIVE const char *pd_web_screen() { return hand_over(session().screen_name()); }

EMSCRIPTEN_KEEPALIVE void pd_web_pen_down(int x, int y) { session().pen_down(x, y); }
EMSCRIPTEN_KEEPALIVE void pd_web_pen_move(int x, int y) { session().pen_move(x, y); }
EMSCRIPTEN_KEEPALIVE void pd_web_pen_up() { session().pen_up(); }
EMSCRIPTEN_KEEPALIVE void pd_web_reset() { session().press_reset(); }
EMSCRIPTEN_KEEPALIVE void pd_web_set_user(int on) { session().set_virtual_user(on != 0); }
EMSCRIPTEN_KEEPALIVE int pd_web_user() { return session().virtual_user(); }

// The glass, 480 x 800 RGBA; the render returns 0 when nothing changed since the last.
EMSCRIPTEN_KEEPALIVE int pd_web_render(int force) { return session().render(force != 0); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t *pd_web_glass() { return session().glass(); }

// The console's bytes so far (the page keeps its own place in them).
EMSCRIPTEN_KEEPALIVE int pd_web_console_size() { return int(session().board().console().size()); }
EMSCRIPTEN_KEEPALIVE const char *pd_web_console() { return session().board().console().data(); }

// The camera's pictures, oldest first: the page looks at the next one, then takes it.
EMSCRIPTEN_KEEPALIVE int pd_web_pictures() { return int(session().pictures_waiting()); }
EMSCRIPTEN_KEEPALIVE int pd_web_picture_index() { return session().next_picture().index; }
EMSCRIPTEN_KEEPALIVE int pd_web_picture_cycle() { return session().next_picture().cycle; }
EMSCRIPTEN_KEEPALIVE double pd_web_picture_ms()
{
  return double(session().next_picture().time) * 1e3 / double(sim::kReferenceHz);
}
EMSCRIPTEN_KEEPALIVE const char *pd_web_picture_reason() { return session().next_picture().reason.c_str(); }
EMSCRIPTEN_KEEPALIVE const char *pd_web_picture_screen() { return session().next_picture().screen.c_str(); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t *pd_web_picture_rgba()
{
  return session().next_picture().rgba.data();
}
EMSCRIPTEN_KEEPALIVE void pd_web_picture_taken() { session().picture_taken(); }

} // extern "C"

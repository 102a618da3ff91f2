// How the board runs its firmware: the native build linked into the program (on the
// host platform) or a chip image on an emulated core. The board wires the same
// microcontroller state, panel, touch models, camera and observers to either.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/core/run_control.h"
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/register_space.h"

namespace sim {

enum class BoardKind : std::uint8_t
{
  F103, // console on USART1, panel reset line on PB1
  F407, // console on USART3, no panel reset line
};

const char *board_name(BoardKind kind);
inline Family family_of(BoardKind kind) { return kind == BoardKind::F103 ? Family::F1 : Family::F4; }

class Engine
{
public:
  virtual ~Engine() = default;

  virtual BoardKind board() const = 0;
  // "native" or "image".
  virtual const char *name() const = 0;
  // What runs: the image's file and build id; empty for the native build.
  virtual std::string image_file() const { return {}; }
  virtual std::string build_id() const { return {}; }

  // The board's microcontroller, once, before anything runs; detached before it goes.
  virtual void attach(Mcu &mcu) = 0;
  virtual void detach() = 0;
  // The firmware's state at power-on, and after a system reset (the microcontroller's
  // shared state has been reset by the board already).
  virtual void power_on() = 0;
  virtual void system_reset() = 0;
  // Runs the firmware from its reset entry. Returns only by the exceptions of
  // sim/core/run_control.h (a reset request, a halted core, the time limit).
  virtual void run() = 0;

  // What the engine has to say at the end of a run (faults taken, registers no model
  // implements, instructions run), a line each.
  virtual std::vector<std::string> report() const { return {}; }

  // Where stop requests come from (the board's, the signals'), for an engine that looks at
  // them from another thread as well, so that a core which never reaches a clock event still
  // stops; asked from that thread, while run() runs.
  virtual void set_stop_source(std::function<Interruption()>) {}

  // Sees every peripheral register access; false when the engine has no register level.
  virtual bool set_register_observer(regs::RegisterObserver *) { return false; }
};

} // namespace sim

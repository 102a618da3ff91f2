// The seam between the simulated board and the firmware linked into the same program:
// which microcontroller the platform calls reach, and the firmware's reset entry.
#pragma once

namespace sim {
class Mcu;
enum class Family : unsigned char;
} // namespace sim

namespace host {

// The family the linked platform was built for (the board's).
sim::Family linked_family();
// Platform calls of the firmware reach `mcu` from now on (nullptr detaches).
void bind(sim::Mcu *mcu);

// The firmware's globals back at their initial values, as the chip's start-up code
// leaves them: initialised ones copied from the image, the others zero.
void restore_firmware_globals();

} // namespace host

// Reset entry of the firmware: SystemInit, the globals, then main. Returns only by a
// C++ exception (system reset request, halted core, end of the simulation).
extern "C" void Reset_Handler(void);

#include "native_engine.h"

#include <memory>

#include "board.h"
#include "platform/host/include/host_binding.h"

namespace sim {

BoardKind NativeEngine::board() const
{
  return host::linked_family() == Family::F1 ? BoardKind::F103 : BoardKind::F407;
}

void NativeEngine::attach(Mcu &mcu) { host::bind(&mcu); }

void NativeEngine::detach() { host::bind(nullptr); }

void NativeEngine::power_on() { host::restore_firmware_globals(); }

void NativeEngine::system_reset() { host::restore_firmware_globals(); }

void NativeEngine::run() { Reset_Handler(); }

// A board of a program that links a board's firmware runs that firmware by default.
Board::Board(BoardConfig config) : Board(config, std::make_unique<NativeEngine>()) {}

} // namespace sim

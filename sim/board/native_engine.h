// The native engine: the board's firmware compiled for the host and linked into this
// program, reaching the microcontroller through the host platform's calls.
#pragma once

#include "engine.h"

namespace sim {

class NativeEngine final : public Engine
{
public:
  BoardKind board() const override;
  const char *name() const override { return "native"; }
  void attach(Mcu &mcu) override;
  void detach() override;
  void power_on() override;
  void system_reset() override;
  void run() override;
};

} // namespace sim

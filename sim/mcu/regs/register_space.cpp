// Placeholder until the family models exist: every access is counted as unimplemented.
#include "register_space.h"

#include <cstdio>

#include "sim/mcu/mcu.h"

namespace sim::regs {

struct RegisterSpace::Impl
{
  explicit Impl(Mcu &m) : mcu(m) {}
  Mcu &mcu;
  std::vector<Range> ranges;
  std::uint64_t unknown = 0;
  std::vector<std::string> examples;
  std::function<std::string(std::uint32_t)> symbolizer;
  RegisterObserver *observer = nullptr;

  void note_unknown(const char *what, std::uint32_t address, std::uint32_t pc)
  {
    ++unknown;
    if (examples.size() >= 8)
      return;
    char line[96];
    std::snprintf(line, sizeof line, "%s 0x%08X at pc 0x%08X", what, address, pc);
    std::string s = line;
    if (symbolizer)
      s += " (" + symbolizer(pc) + ")";
    examples.push_back(std::move(s));
  }
};

RegisterSpace::RegisterSpace(Mcu &mcu) : impl_(std::make_unique<Impl>(mcu)) {}
RegisterSpace::~RegisterSpace() = default;

std::span<const Range> RegisterSpace::ranges() const { return impl_->ranges; }

std::uint32_t RegisterSpace::read(std::uint32_t address, unsigned, std::uint32_t pc)
{
  impl_->note_unknown("read", address, pc);
  return 0;
}

void RegisterSpace::write(std::uint32_t address, unsigned, std::uint32_t, std::uint32_t pc)
{
  impl_->note_unknown("write", address, pc);
}

std::uint32_t RegisterSpace::peek(std::uint32_t, unsigned) const { return 0; }
std::string_view RegisterSpace::name(std::uint32_t) const { return {}; }
Time RegisterSpace::next_change(std::uint32_t) const { return impl_->mcu.clock().now(); }
void RegisterSpace::reset() {}
std::uint64_t RegisterSpace::unknown_count() const { return impl_->unknown; }
const std::vector<std::string> &RegisterSpace::unknown_examples() const { return impl_->examples; }
void RegisterSpace::set_symbolizer(std::function<std::string(std::uint32_t)> s)
{
  impl_->symbolizer = std::move(s);
}
void RegisterSpace::set_observer(RegisterObserver *observer) { impl_->observer = observer; }

} // namespace sim::regs

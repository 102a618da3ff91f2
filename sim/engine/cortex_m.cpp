/*
 * Wraps one Unicorn instance as a Thumb-only Cortex-M core and turns its C callbacks into calls on
 * the listener and the I/O handlers. A run clears the fault record, starts the emulator and then
 * builds its result from what the callbacks left in that record and from Unicorn's own error code.
 * Callbacks therefore never report a fault directly: they note it and stop the emulator or refuse
 * the access. Register access goes through a short guard that lifts the privilege limits, and most
 * callbacks are counted so that another thread can tell simulator time from core time.
 */
#include "cortex_m.h"

#include <unicorn/unicorn.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace sim {
namespace {

// The other exception numbers of Unicorn's Arm target, for a stop the core cannot take.
const char *exception_name(std::uint32_t intno)
{
  switch (intno) {
  case 1:
    return "an undefined instruction";
  case 5:
  case 14:
    return "an interrupt request of the emulator's own";
  case 6:
  case 15:
    return "a fast interrupt request of the emulator's own";
  case 8:
    return "an exception return";
  case 11:
  case 12:
  case 13:
    return "a hypervisor or secure monitor call";
  case 16:
    return "a semihosting call";
  case 18:
    return "an invalid state (INVSTATE)";
  case 19:
    return "a stack limit overflow (STKOF)";
  case 20:
  case 21:
    return "a lazy floating-point state preservation";
  case 22:
    return "an unaligned access";
  default:
    return "an exception the core does not have";
  }
}

void check(uc_err err, const char *what)
{
  if (err != UC_ERR_OK)
    throw std::runtime_error(std::string("emulated core: ") + what + ": " + uc_strerror(err));
}

int uc_reg_id(CoreReg r)
{
  // Indexed by the enumerator's value, so the order must match CoreReg exactly: PC is 15 there and
  // UC_ARM_REG_PC is entry 15 here. A register added to one needs its place in the other.
  static constexpr int kIds[] = {
      UC_ARM_REG_R0,      UC_ARM_REG_R1,        UC_ARM_REG_R2,      UC_ARM_REG_R3,    UC_ARM_REG_R4,
      UC_ARM_REG_R5,      UC_ARM_REG_R6,        UC_ARM_REG_R7,      UC_ARM_REG_R8,    UC_ARM_REG_R9,
      UC_ARM_REG_R10,     UC_ARM_REG_R11,       UC_ARM_REG_R12,     UC_ARM_REG_SP,    UC_ARM_REG_LR,
      UC_ARM_REG_PC,      UC_ARM_REG_XPSR,      UC_ARM_REG_MSP,     UC_ARM_REG_PSP,   UC_ARM_REG_PRIMASK,
      UC_ARM_REG_BASEPRI, UC_ARM_REG_FAULTMASK, UC_ARM_REG_CONTROL, UC_ARM_REG_FPSCR,
  };
  return kIds[static_cast<int>(r)];
}

} // namespace

// Marks a call out of the emulator into the simulator (plain stores: one writer).
class CortexM::InHook
{
public:
  explicit InHook(void *core) : core_(*static_cast<CortexM *>(core))
  {
    core_.hook_calls_.store(core_.hook_calls_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // A depth and not a flag, because hooks can nest: a listener that reads an I/O window through
    // read_memory() enters io_read inside its own hook, and leaving the inner one must not clear
    // the mark of the outer.
    core_.hook_depth_.store(core_.hook_depth_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  ~InHook()
  {
    core_.hook_depth_.store(core_.hook_depth_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
  }
  InHook(const InHook &) = delete;
  InHook &operator=(const InHook &) = delete;

private:
  CortexM &core_;
};

CortexM::CortexM(CoreModel model, CoreListener &listener) : model_(model), listener_(listener)
{
  check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), "open");
  // The model first: UC_MODE_MCLASS alone would give another core.
  check(uc_ctl_set_cpu_model(uc_, model == CoreModel::CortexM3 ? UC_CPU_ARM_CORTEX_M3 : UC_CPU_ARM_CORTEX_M4),
        "select the core");
  // The handle is overwritten by each call and not kept, since these four hooks stay until
  // uc_close. The range 1 to 0, begin above end, is Unicorn's way to cover every address.
  uc_hook h;
  check(uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void *>(&CortexM::block_hook), this, 1, 0),
        "block hook");
  check(uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void *>(&CortexM::interrupt_hook), this, 1, 0),
        "interrupt hook");
  check(uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE_PROT, reinterpret_cast<void *>(&CortexM::protected_hook), this,
                    1, 0),
        "protected-store hook");
  check(uc_hook_add(uc_, &h, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void *>(&CortexM::unmapped_hook), this, 1,
                    0),
        "unmapped-access hook");
}

CortexM::~CortexM() { uc_close(uc_); }

void CortexM::map_memory(std::uint32_t base, std::span<std::uint8_t> memory, bool writable)
{
  // Unicorn works on the caller's buffer itself, without a copy, so the buffer must outlive the
  // core. Leaving out the write permission is what sends stores to protected_hook.
  check(uc_mem_map_ptr(uc_, base, memory.size(), writable ? UC_PROT_ALL : UC_PROT_READ | UC_PROT_EXEC,
                       memory.data()),
        "map memory");
}

void CortexM::map_io(std::uint32_t base, std::uint32_t size, IoHandler &handler)
{
  // Unicorn keeps the raw pointer to the window as callback data. Each window is allocated on its
  // own so that its address holds when the vector grows.
  windows_.push_back(std::make_unique<IoWindow>(IoWindow{this, &handler, base}));
  IoWindow *w = windows_.back().get();
  check(uc_mmio_map(uc_, base, size, &CortexM::io_read, w, &CortexM::io_write, w), "map an I/O window");
}

// Unicorn lets only privileged code at the special registers, as MRS and MSR do (reads give
// 0 and writes are dropped in unprivileged Thread mode): the engine, which is no code of the
// image's, gets at them by a moment in Handler mode (IPSR, which has no SP of its own to
// switch to).
class CortexM::AsPrivileged
{
public:
  AsPrivileged(uc_struct *uc, CoreReg r, bool write) : uc_(uc)
  {
    // The general registers, SP, LR, PC, XPSR, FPSCR and a read of CONTROL need no privilege. The
    // first comparison relies on MSP being the first special register in CoreReg.
    if (r < CoreReg::MSP || r == CoreReg::FPSCR || (r == CoreReg::CONTROL && !write))
      return;
    std::uint32_t control = 0;
    uc_reg_read(uc_, UC_ARM_REG_CONTROL, &control); // readable by any code
    // Bit 0 of CONTROL is nPRIV: when it is clear, Thread mode is privileged already.
    if (!(control & 1U))
      return;
    uc_reg_read(uc_, UC_ARM_REG_XPSR, &xpsr_);
    // The low nine bits of xPSR hold the active exception number. Any value but 0 means Handler
    // mode, which is always privileged.
    if ((xpsr_ & 0x1FFU) != 0)
      return;
    // The exception number is 0 here, so setting bit 0 makes it 1 and leaves the flags and the
    // other state bits as they were.
    const std::uint32_t handler = xpsr_ | 1U;
    uc_reg_write(uc_, UC_ARM_REG_XPSR, &handler);
    restore_ = true;
  }
  ~AsPrivileged()
  {
    // Puts back the whole saved xPSR. This cannot undo a set_reg() of XPSR, because the
    // constructor returns early for that register.
    if (restore_)
      uc_reg_write(uc_, UC_ARM_REG_XPSR, &xpsr_);
  }
  AsPrivileged(const AsPrivileged &) = delete;
  AsPrivileged &operator=(const AsPrivileged &) = delete;

private:
  uc_struct *uc_;
  std::uint32_t xpsr_ = 0;
  bool restore_ = false;
};

std::uint32_t CortexM::reg(CoreReg r) const
{
  const AsPrivileged as(uc_, r, false);
  std::uint32_t v = 0;
  uc_reg_read(uc_, uc_reg_id(r), &v);
  return v;
}

void CortexM::set_reg(CoreReg r, std::uint32_t value)
{
  if (r == CoreReg::PC)
    value |= 1U; // Unicorn takes the instruction set from bit 0; the core has only Thumb
  const AsPrivileged as(uc_, r, true);
  uc_reg_write(uc_, uc_reg_id(r), &value);
}

std::uint32_t CortexM::sreg_bits(int n) const
{
  std::uint32_t v = 0;
  // The S registers have consecutive ids, so n must be within 0..31: nothing here checks it, and
  // another value would name some other register.
  uc_reg_read(uc_, UC_ARM_REG_S0 + n, &v);
  return v;
}

float CortexM::sreg(int n) const
{
  const std::uint32_t bits = sreg_bits(n);
  float f;
  // Copies the bit pattern without converting the value, so 0x3F800000 comes out as 1.0f.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

void CortexM::set_sreg_bits(int n, std::uint32_t bits) { uc_reg_write(uc_, UC_ARM_REG_S0 + n, &bits); }

void CortexM::read_state(std::uint32_t (&out)[kStateRegs]) const
{
  // The order fixes the meaning of the caller's array: 0..12 are R0..R12, 13 is SP, 14 is LR and
  // 15 is XPSR, not PC.
  static int ids[kStateRegs] = {UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                                UC_ARM_REG_R4,  UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                                UC_ARM_REG_R8,  UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                                UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,  UC_ARM_REG_XPSR};
  void *ptrs[kStateRegs];
  for (int i = 0; i < kStateRegs; ++i)
    ptrs[i] = &out[i];
  uc_reg_read_batch(uc_, ids, ptrs, kStateRegs);
}

bool CortexM::read_memory(std::uint32_t address, std::span<std::uint8_t> out) const
{
  return uc_mem_read(uc_, address, out.data(), out.size()) == UC_ERR_OK;
}

bool CortexM::write_memory(std::uint32_t address, std::span<const std::uint8_t> bytes)
{
  return uc_mem_write(uc_, address, bytes.data(), bytes.size()) == UC_ERR_OK;
}

std::uint32_t CortexM::read_word(std::uint32_t address) const
{
  std::uint32_t v = 0;
  // The result is not checked: a read that fails leaves the 0 set above, which the caller cannot
  // tell from a stored 0. Use read_memory() where that matters.
  uc_mem_read(uc_, address, &v, 4);
  return v;
}

void CortexM::write_word(std::uint32_t address, std::uint32_t value)
{
  uc_mem_write(uc_, address, &value, 4);
}

CoreStop CortexM::run(std::uint32_t until, std::uint64_t instructions)
{
  // The hooks fill these two during the run, so what an earlier run left must go first, or it
  // would be reported again.
  fault_ = CoreStop{};
  unmapped_ = false;
  const std::uint32_t pc = reg(CoreReg::PC);
  // Unicorn places the stop at `until` when it translates: code translated before must go.
  if (until != 1)
    flush_code();
  // Bit 0 selects Thumb, as in set_reg(). The default `until` of 1 is odd, an address the PC never
  // has, and the 0 after it means no time limit.
  const uc_err err = uc_emu_start(uc_, pc | 1U, until, 0, instructions);
  if (err == UC_ERR_OK) {
    // Reaching `until` or using up the count also ends here, with the kind still Requested: the
    // caller tells these apart by the PC or its own state.
    CoreStop s = fault_; // Requested, or an exception the interrupt hook saw
    s.pc = reg(CoreReg::PC);
    return s;
  }
  CoreStop s = fault_;
  s.pc = reg(CoreReg::PC);
  // Here the number is a uc_err; for a stop from interrupt_hook it is the exception number
  // instead.
  s.error = int(err);
  s.what = uc_strerror(err);
  if (err == UC_ERR_INSN_INVALID)
    s.kind = CoreStop::Kind::Undefined;
  else if (unmapped_)
    s.kind = CoreStop::Kind::Unmapped;
  else
    s.kind = CoreStop::Kind::Error;
  return s;
}

void CortexM::stop() { uc_emu_stop(uc_); }

void CortexM::flush_code() { uc_ctl_remove_cache(uc_, 0, 0xFFFFFFFFULL); }

void CortexM::flush_code(std::uint32_t begin, std::uint32_t end) { uc_ctl_remove_cache(uc_, begin, end); }

bool CortexM::protected_hook(uc_struct *, int, std::uint64_t address, int size, std::int64_t value,
                             void *self)
{
  static_cast<CortexM *>(self)->listener_.on_protected_write(std::uint32_t(address), unsigned(size),
                                                             std::uint32_t(value));
  return true; // the memory takes the store; the listener puts it right afterwards
}

std::size_t CortexM::add_watch(std::uint32_t begin, std::uint32_t end, bool reads, bool writes)
{
  const int types = (reads ? UC_HOOK_MEM_READ : 0) | (writes ? UC_HOOK_MEM_WRITE : 0);
  uc_hook h = 0;
  check(uc_hook_add(uc_, &h, types, reinterpret_cast<void *>(&CortexM::watch_hook), this, begin, end),
        "watchpoint hook");
  // Makes watching() true, by which a caller can know that it has to count instructions for a
  // prompt stop.
  watch_hooks_.push_back(h);
  flush_code(); // any code may make the access: translate it again, with the hook's call
  return h;
}

void CortexM::remove_hook(std::size_t hook)
{
  uc_hook_del(uc_, uc_hook(hook));
  std::erase(watch_hooks_, hook);
}

std::size_t CortexM::add_check(std::uint32_t begin, std::uint32_t end)
{
  uc_hook h = 0;
  // Begin above end, such as 1 and 0, asks for every instruction. It gets a callback of its own
  // because only the function called tells the listener which kind of check this is.
  void *callback = reinterpret_cast<void *>(begin > end ? &CortexM::check_every_hook : &CortexM::check_hook);
  check(uc_hook_add(uc_, &h, UC_HOOK_CODE, callback, this, begin, end), "instruction check hook");
  return h;
}

void CortexM::remove_check(std::size_t hook) { uc_hook_del(uc_, uc_hook(hook)); }

void CortexM::check_hook(uc_struct *uc, std::uint64_t address, std::uint32_t, void *self)
{
  // A stop from a code hook is taken before the instruction runs.
  if (static_cast<CortexM *>(self)->listener_.on_check(std::uint32_t(address), false))
    uc_emu_stop(uc);
}

void CortexM::check_every_hook(uc_struct *uc, std::uint64_t address, std::uint32_t, void *self)
{
  if (static_cast<CortexM *>(self)->listener_.on_check(std::uint32_t(address), true))
    uc_emu_stop(uc);
}

void CortexM::watch_hook(uc_struct *, int type, std::uint64_t address, int, std::int64_t, void *self)
{
  const InHook in(self);
  static_cast<CortexM *>(self)->listener_.on_watch(std::uint32_t(address), type == UC_MEM_WRITE);
}

void CortexM::block_hook(uc_struct *, std::uint64_t address, std::uint32_t size, void *self)
{
  const InHook in(self);
  static_cast<CortexM *>(self)->listener_.on_block(std::uint32_t(address), size);
}

void CortexM::interrupt_hook(uc_struct *uc, std::uint32_t intno, void *self)
{
  auto *core = static_cast<CortexM *>(self);
  const InHook in(self);
  std::uint32_t pc = 0;
  uc_reg_read(uc, UC_ARM_REG_PC, &pc);
  // An exception return shows up as a fetch abort at the EXC_RETURN address.
  if (pc >= 0xFFFFFF00U) {
    // Bit 0 is set whatever the PC shows: 0xFFFFFFF8 becomes 0xFFFFFFF9, the return to Thread mode
    // on the main stack. No fault is recorded and the core is not stopped here, so the run goes on
    // unless the listener ends it.
    core->listener_.on_exception_return(pc | 1U);
    return;
  }
  // The exception numbers of Unicorn's Arm target.
  constexpr std::uint32_t kSwi = 2, kPrefetchAbort = 3, kDataAbort = 4, kBkpt = 7, kNoCp = 17;
  switch (intno) {
  case kPrefetchAbort: // a fetch from an I/O window
    core->fault_.kind = CoreStop::Kind::Unmapped;
    core->fault_.fetch = true;
    core->fault_.address = pc;
    break;
  case kSwi:
    core->fault_.kind = CoreStop::Kind::Supervisor;
    break;
  case kBkpt:
    core->fault_.kind = CoreStop::Kind::Breakpoint;
    break;
  case kNoCp:
    core->fault_.kind = CoreStop::Kind::NoCoprocessor;
    break;
  case kDataAbort: // an access to nothing mapped comes by the unmapped hook: this is alignment
    core->fault_.kind = CoreStop::Kind::Unaligned;
    break;
  default:
    core->fault_.kind = CoreStop::Kind::Error;
    core->fault_.what = exception_name(intno);
    break;
  }
  core->fault_.error = int(intno);
  // A stop asked for this way makes uc_emu_start return UC_ERR_OK, so run() passes on the kind
  // recorded above.
  uc_emu_stop(uc);
}

bool CortexM::unmapped_hook(uc_struct *, int type, std::uint64_t address, int, std::int64_t, void *self)
{
  auto *core = static_cast<CortexM *>(self);
  // Only noted here; run() turns it into the Unmapped kind once Unicorn has given up.
  core->unmapped_ = true;
  core->fault_.address = std::uint32_t(address);
  core->fault_.write = type == UC_MEM_WRITE_UNMAPPED;
  core->fault_.fetch = type == UC_MEM_FETCH_UNMAPPED;
  // False refuses the access, so uc_emu_start ends with an error instead of trying it again.
  return false;
}

std::uint64_t CortexM::io_read(uc_struct *, std::uint64_t offset, unsigned size, void *window)
{
  auto *w = static_cast<IoWindow *>(window);
  const InHook in(w->core);
  // Unicorn passes an offset from the start of the window, while handlers expect the full address:
  // base 0x40000000 and offset 0x14 give 0x40000014.
  return w->handler->io_read(w->base + std::uint32_t(offset), size);
}

void CortexM::io_write(uc_struct *, std::uint64_t offset, unsigned size, std::uint64_t value, void *window)
{
  auto *w = static_cast<IoWindow *>(window);
  const InHook in(w->core);
  w->handler->io_write(w->base + std::uint32_t(offset), size, std::uint32_t(value));
}

} // namespace sim

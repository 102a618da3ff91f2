// One peripheral block as the core sees it: a table of registers declared as data (name,
// offset, reset value, writable bits, bits cleared by writing one or zero), with the side
// effects as small member functions of the block's model. A model's table reads like its
// page in the reference manual; the model maps the register state onto sim::Mcu.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/virtual_clock.h"

namespace sim {
class Mcu;
}

namespace sim::regs {

// What RegisterSpace needs of a block.
class Block
{
public:
  Block(std::string_view name, std::uint32_t base, std::uint32_t size) : name_(name), base_(base), size_(size)
  {
  }
  virtual ~Block() = default;
  Block(const Block &) = delete;
  Block &operator=(const Block &) = delete;

  std::string_view name() const { return name_; }
  std::uint32_t base() const { return base_; }
  std::uint32_t size() const { return size_; }

  // The register at a word offset, or -1.
  virtual int find(std::uint32_t offset) const = 0;
  // "RCC.CR".
  virtual std::string_view full_name(int reg) const = 0;
  // The value a read returns, without side effects.
  virtual std::uint32_t value(int reg) const = 0;
  // Side effects of a read (after `value`).
  virtual void after_read(int reg) { (void)reg; }
  // A write of the whole word.
  virtual void store(int reg, std::uint32_t value) = 0;
  // When the value read may next change by time alone (kNever: only by an access).
  virtual Time next_change(int reg) const = 0;
  virtual void reset() = 0; // a system reset
  virtual void power_on() { reset(); }
  // A block whose bus clock is off reads zero and ignores writes.
  virtual bool clocked() const { return true; }
  // Brings time-driven state up to the present (called before each access to the block).
  virtual void sync() {}

  // A block that is present without a model counts the accesses to each register, and so
  // does a model for the registers it only keeps (a timer's capture/compare channels).
  struct Access
  {
    std::string_view name;
    std::uint64_t reads, writes;
  };
  virtual bool modelled() const { return true; }
  virtual void count(int reg, bool write)
  {
    (void)reg;
    (void)write;
  }
  virtual void accesses(std::vector<Access> &out) const { (void)out; }

private:
  std::string name_;
  std::uint32_t base_, size_;
};

// A register of model M, as its reference-manual entry gives it.
template <class M> struct Reg
{
  std::string_view name;
  std::uint16_t offset;
  std::uint32_t reset = 0;    // reset value of the bits the table stores
  std::uint32_t writable = 0; // bits a write stores (read/write)
  std::uint32_t clear1 = 0;   // bits a write of one clears (rc_w1)
  std::uint32_t clear0 = 0;   // bits a write of zero clears (rc_w0)
  // The value read, from the stored word and the model's state; null: the stored word.
  std::uint32_t (M::*get)(std::uint32_t stored) const = nullptr;
  // Side effects of a write: the stored word after it, before it, and the value written.
  void (M::*put)(std::uint32_t now, std::uint32_t old, std::uint32_t written) = nullptr;
  // When the value read may change by time alone; null: never.
  Time (M::*next)() const = nullptr;
  bool write_only = false; // reads as zero
  void (M::*on_read)() = nullptr;
};

// The table machinery for model M (which derives from TableBlock<M> and gives
// `static const std::span<const Reg<M>> table()` and a clock-enable check).
template <class M> class TableBlock : public Block
{
public:
  static constexpr std::size_t kMaxRegs = 56;

  TableBlock(std::string_view name, std::uint32_t base, std::uint32_t size, std::span<const Reg<M>> regs)
      : Block(name, base, size), regs_(regs)
  {
    if (regs.size() > kMaxRegs)
      throw std::logic_error("register table of " + std::string(name) + " too long");
    index_.fill(-1);
    for (std::size_t i = 0; i < regs.size() && i < kMaxRegs; ++i) {
      if (regs[i].offset / 4 >= index_.size() || index_[regs[i].offset / 4] >= 0 || regs[i].name.empty())
        throw std::logic_error("register table of " + std::string(name) + ": a bad entry");
      index_[regs[i].offset / 4] = std::int8_t(i);
      names_.push_back(std::string(name) + "." + std::string(regs[i].name));
    }
    reset_words();
  }

  int find(std::uint32_t offset) const override
  {
    return offset / 4 < index_.size() && offset < size() ? index_[offset / 4] : -1;
  }
  std::string_view full_name(int reg) const override { return names_[std::size_t(reg)]; }

  std::uint32_t value(int reg) const override
  {
    const Reg<M> &r = regs_[std::size_t(reg)];
    if (r.write_only)
      return 0;
    const std::uint32_t stored = words_[std::size_t(reg)];
    return r.get ? (self().*r.get)(stored) : stored;
  }

  void after_read(int reg) override
  {
    const Reg<M> &r = regs_[std::size_t(reg)];
    if (r.on_read)
      (self().*r.on_read)();
  }

  void store(int reg, std::uint32_t written) override
  {
    const Reg<M> &r = regs_[std::size_t(reg)];
    std::uint32_t &word = words_[std::size_t(reg)];
    // The bits a write keeps are the register's present value, wherever the model holds it.
    const std::uint32_t old = r.write_only ? word : value(reg);
    std::uint32_t w = (old & ~r.writable) | (written & r.writable);
    w &= ~(written & r.clear1);
    w &= ~(~written & r.clear0);
    word = w;
    if (r.put)
      (self().*r.put)(w, old, written);
  }

  Time next_change(int reg) const override
  {
    const Reg<M> &r = regs_[std::size_t(reg)];
    return r.next ? (self().*r.next)() : kNever;
  }

protected:
  void reset_words()
  {
    for (std::size_t i = 0; i < regs_.size() && i < kMaxRegs; ++i)
      words_[i] = regs_[i].reset;
  }
  // The stored word of the register at `offset` (for a model whose registers interact).
  std::uint32_t &word_at(std::uint32_t offset) { return words_[std::size_t(index_[offset / 4])]; }
  std::uint32_t word_at(std::uint32_t offset) const { return words_[std::size_t(index_[offset / 4])]; }

private:
  M &self() { return static_cast<M &>(*this); }
  const M &self() const { return static_cast<const M &>(*this); }

  std::span<const Reg<M>> regs_;
  std::array<std::int8_t, 0x130 / 4> index_{}; // the registers sit in the first 0x130 bytes
  std::array<std::uint32_t, kMaxRegs> words_{};
  std::vector<std::string> names_;
};

} // namespace sim::regs

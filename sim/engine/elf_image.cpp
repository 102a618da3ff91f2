#include "elf_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sim {
namespace {

// The parts of the ELF32 format the loader reads (little-endian ARM images).
constexpr std::uint16_t kExecutable = 2;
constexpr std::uint16_t kMachineArm = 40;
constexpr std::uint32_t kLoad = 1;
constexpr std::uint32_t kSymtab = 2;
constexpr std::uint32_t kNote = 7;
constexpr std::uint32_t kSectionAlloc = 2;
constexpr std::uint32_t kFlagHardFloat = 0x400;
constexpr std::uint32_t kNoteBuildId = 3;

const char *machine_name(std::uint16_t machine)
{
  switch (machine) {
  case 3:
    return "x86";
  case 62:
    return "x86-64";
  case 183:
    return "AArch64";
  case 243:
    return "RISC-V";
  default:
    return nullptr;
  }
}

class Reader
{
public:
  Reader(const std::string &path, std::vector<std::uint8_t> bytes) : path_(path), bytes_(std::move(bytes)) {}
  std::size_t size() const { return bytes_.size(); }
  const std::uint8_t *data() const { return bytes_.data(); }
  bool has(std::uint64_t offset, std::uint64_t length) const
  {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  void need(std::uint64_t offset, std::uint64_t length) const
  {
    if (!has(offset, length))
      fail("truncated ELF file");
  }
  std::uint32_t u32(std::uint64_t offset) const
  {
    need(offset, 4);
    std::uint32_t v;
    std::memcpy(&v, bytes_.data() + offset, 4);
    return v;
  }
  std::uint16_t u16(std::uint64_t offset) const
  {
    need(offset, 2);
    std::uint16_t v;
    std::memcpy(&v, bytes_.data() + offset, 2);
    return v;
  }
  [[noreturn]] void fail(const std::string &why) const { throw ImageError(path_ + ": " + why); }

private:
  const std::string &path_;
  std::vector<std::uint8_t> bytes_;
};

std::string hex32(std::uint32_t v)
{
  char s[16];
  std::snprintf(s, sizeof s, "0x%08X", v);
  return s;
}

} // namespace

ChipMemory chip_memory(BoardKind board)
{
  if (board == BoardKind::F103)
    return {64 * 1024, 16 + 60, "STM32F103ZE"};
  return {128 * 1024, 16 + 82, "STM32F407ZE"};
}

ElfImage ElfImage::load(const std::string &path)
{
  std::ifstream file(path, std::ios::binary);
  if (!file)
    throw ImageError(path + ": cannot read the image");
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const Reader r(path, std::move(bytes));
  if (r.size() < 4 || std::memcmp(r.data(),
                                  "\x7F"
                                  "ELF",
                                  4) != 0)
    r.fail("not an ELF file");
  r.need(0, 52);
  const std::uint16_t machine = r.u16(18); // at the same place in every class
  if (machine != kMachineArm) {
    const char *name = machine_name(machine);
    r.fail(std::string("an ELF file for ") + (name ? name : "machine " + std::to_string(machine)) +
           ", not an ARM Cortex-M image");
  }
  if (r.data()[4] != 1 || r.data()[5] != 1)
    r.fail("not a 32-bit little-endian ELF file, so not an image for these boards");
  if (r.u16(16) != kExecutable)
    r.fail("not an executable ELF file (an object file or a library?)");

  ElfImage image;
  image.path_ = path;
  image.board_ = (r.u32(36) & kFlagHardFloat) ? BoardKind::F407 : BoardKind::F103;
  const ChipMemory mem = chip_memory(image.board_);
  const auto in = [](std::uint32_t a, std::uint64_t n, std::uint32_t base, std::uint32_t size) {
    return a >= base && a - base <= size && n <= size - (a - base);
  };

  // Program headers: what a programmer writes into the chip, at its load addresses.
  const std::uint32_t phoff = r.u32(28);
  const std::uint16_t phentsize = r.u16(42), phnum = r.u16(44);
  if (phnum != 0 && phentsize < 32)
    r.fail("malformed program headers");
  r.need(phoff, std::uint64_t(phentsize) * phnum);
  for (unsigned i = 0; i < phnum; ++i) {
    const std::uint64_t h = phoff + std::uint64_t(i) * phentsize;
    const std::uint32_t type = r.u32(h), offset = r.u32(h + 4), paddr = r.u32(h + 12), filesz = r.u32(h + 16);
    if (type != kLoad || filesz == 0)
      continue;
    r.need(offset, filesz);
    if (!in(paddr, filesz, ChipMemory::kFlashBase, ChipMemory::kFlashSize) &&
        !in(paddr, filesz, ChipMemory::kSramBase, mem.sram_size))
      r.fail("a load segment at " + hex32(paddr) + " (" + std::to_string(filesz) +
             " bytes) lies outside the flash and SRAM of the " + mem.chip);
    image.segments_.push_back(
        {paddr, std::vector<std::uint8_t>(r.data() + offset, r.data() + offset + filesz)});
  }

  // The vector table: the initial stack pointer and the reset entry at the flash base.
  std::uint32_t vectors[2] = {0, 0};
  bool found = false;
  for (const LoadSegment &s : image.segments_)
    if (s.address == ChipMemory::kFlashBase && s.bytes.size() >= 8) {
      std::memcpy(vectors, s.bytes.data(), 8);
      found = true;
    }
  const bool sp_ok =
      vectors[0] > ChipMemory::kSramBase && vectors[0] <= ChipMemory::kSramBase + mem.sram_size;
  const bool reset_ok =
      (vectors[1] & 1U) && in(vectors[1] & ~1U, 2, ChipMemory::kFlashBase, ChipMemory::kFlashSize);
  if (!found || !sp_ok || !reset_ok)
    r.fail("no vector table at the flash base (0x08000000)");

  // Sections: the size of the vector table, the build id, the symbols.
  const std::uint32_t shoff = r.u32(32);
  const std::uint16_t shentsize = r.u16(46), shnum = r.u16(48);
  if (shnum != 0 && shentsize < 40)
    r.fail("malformed section headers");
  r.need(shoff, std::uint64_t(shentsize) * shnum);
  std::uint32_t table_bytes = 0;
  for (unsigned i = 0; i < shnum; ++i) {
    const std::uint64_t h = shoff + std::uint64_t(i) * shentsize;
    const std::uint32_t type = r.u32(h + 4), flags = r.u32(h + 8), addr = r.u32(h + 12),
                        offset = r.u32(h + 16), size = r.u32(h + 20), link = r.u32(h + 24);
    if ((flags & kSectionAlloc) && addr == ChipMemory::kFlashBase && size != 0)
      table_bytes = size;
    if (type == kNote && r.has(offset, size)) {
      for (std::uint64_t n = offset; n + 12 <= std::uint64_t(offset) + size;) {
        const std::uint32_t namesz = r.u32(n), descsz = r.u32(n + 4), ntype = r.u32(n + 8);
        const std::uint64_t name = n + 12, desc = name + ((namesz + 3) & ~3U);
        if (!r.has(desc, descsz))
          break;
        if (ntype == kNoteBuildId && namesz == 4 && std::memcmp(r.data() + name, "GNU", 4) == 0) {
          image.build_id_.clear();
          for (std::uint32_t k = 0; k < descsz; ++k) {
            char b[4];
            std::snprintf(b, sizeof b, "%02x", r.data()[desc + k]);
            image.build_id_ += b;
          }
        }
        n = desc + ((descsz + 3) & ~3U);
      }
    }
    if (type == kSymtab && link < shnum && r.has(offset, size)) {
      const std::uint64_t sh = shoff + std::uint64_t(link) * shentsize;
      const std::uint32_t stroff = r.u32(sh + 16), strsize = r.u32(sh + 20);
      if (!r.has(stroff, strsize))
        continue;
      for (std::uint64_t e = offset; e + 16 <= std::uint64_t(offset) + size; e += 16) {
        const std::uint32_t name = r.u32(e), value = r.u32(e + 4), symsize = r.u32(e + 8);
        const std::uint8_t info = r.data()[e + 12];
        if (name == 0 || name >= strsize)
          continue;
        const char *s = reinterpret_cast<const char *>(r.data() + stroff + name);
        const std::string text(s, strnlen(s, strsize - name));
        if (text.empty() || text[0] == '$')
          continue; // mapping symbols
        const unsigned kind = info & 0xF;
        if (kind == 2) // a function; Thumb addresses are odd
          image.functions_.push_back({value & ~1U, symsize, text});
        image.all_.push_back({value, symsize, text});
      }
    }
  }
  if (table_bytes != 0 && table_bytes != mem.vectors * 4)
    r.fail("a vector table of " + std::to_string(table_bytes / 4) + " entries, not the " +
           std::to_string(mem.vectors) + " of the " + mem.chip + " that its " +
           (image.board_ == BoardKind::F407 ? "hard" : "soft") + "-float code is built for");
  std::sort(image.functions_.begin(), image.functions_.end(),
            [](const Symbol &a, const Symbol &b) { return a.address < b.address; });
  return image;
}

const ElfImage::Symbol *ElfImage::find(std::uint32_t address) const
{
  address &= ~1U;
  auto it = std::upper_bound(functions_.begin(), functions_.end(), address,
                             [](std::uint32_t a, const Symbol &s) { return a < s.address; });
  while (it != functions_.begin()) {
    --it;
    if (address < it->address + std::max<std::uint32_t>(it->size, 1))
      return &*it;
    if (it->size != 0)
      return nullptr;
  }
  return nullptr;
}

std::string_view ElfImage::function_at(std::uint32_t address) const
{
  const Symbol *s = find(address);
  return s ? std::string_view(s->name) : std::string_view();
}

std::string ElfImage::symbolize(std::uint32_t address) const
{
  const Symbol *s = find(address);
  if (!s)
    return hex32(address);
  const std::uint32_t off = (address & ~1U) - s->address;
  if (off == 0)
    return s->name;
  char buf[16];
  std::snprintf(buf, sizeof buf, "+0x%X", off);
  return s->name + buf;
}

std::optional<std::uint32_t> ElfImage::symbol(std::string_view name) const
{
  for (const Symbol &s : all_)
    if (s.name == name)
      return s.address;
  return std::nullopt;
}

} // namespace sim

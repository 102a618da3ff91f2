/*
 * Turns an ELF32 ARM file into load segments, symbols, a build id and a board, or throws
 * ImageError with the reason. The whole file is read into memory first, and Reader checks the
 * bounds of the header fields taken from it. load() then walks the program headers, the sections
 * and the vector table in that order, since choosing the board needs what all three yield, and the
 * memory checks need the board. Lookups by address use the function list that load() sorts as its
 * last step; lookups by name use a separate, unsorted list.
 */
#include "elf_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace sim {
namespace {

// The parts of the ELF32 format the loader reads (little-endian ARM images).
constexpr std::uint16_t kExecutable = 2;
constexpr std::uint16_t kMachineArm = 40;
// These small numbers belong to different fields: kLoad is a program header type, kSymtab and
// kNote are section types, kSectionAlloc is a section flag bit and kNoteBuildId is a note type.
constexpr std::uint32_t kLoad = 1;
constexpr std::uint32_t kSymtab = 2;
constexpr std::uint32_t kNote = 7;
constexpr std::uint32_t kSectionAlloc = 2;
constexpr std::uint32_t kNoteBuildId = 3;

// Gives nullptr for a machine not listed, and the caller then prints the number itself, as in
// "machine 8".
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

// Owns the file's bytes but keeps only a reference to the path, so the path string must outlive
// the reader. Offsets are 64-bit so that sums of 32-bit header fields do not wrap before they are
// checked.
class Reader
{
public:
  Reader(const std::string &path, std::vector<std::uint8_t> bytes) : path_(path), bytes_(std::move(bytes)) {}
  std::size_t size() const { return bytes_.size(); }
  const std::uint8_t *data() const { return bytes_.data(); }
  // Compares the length with the room left after the offset instead of adding the two, which could
  // overflow. In a file of 100 bytes, offset 96 with length 4 passes, length 5 does not, and
  // offset 100 passes only with length 0.
  bool has(std::uint64_t offset, std::uint64_t length) const
  {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  void need(std::uint64_t offset, std::uint64_t length) const
  {
    if (!has(offset, length))
      fail("truncated ELF file");
  }
  // Copied with memcpy because a file offset need not be aligned for a 32-bit load. The bytes are
  // taken in the host's order.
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

// The flash is the same size for both boards, so only the SRAM and the vector count differ: 76
// entries on the F103 and 98 on the F407. load() uses that difference to tell the boards apart
// when nothing else does.
ChipMemory chip_memory(BoardKind board)
{
  if (board == BoardKind::F103)
    return {64 * 1024, 16 + 60, "STM32F103ZE"};
  return {128 * 1024, 16 + 82, "STM32F407ZE"};
}

namespace {

// What the limits guard against is a hostile file, not a big image: an image holds at most
// the chip's flash and SRAM; the rest of its file is symbols and debugging information.
constexpr std::uint64_t kMaxFileBytes = 256ULL << 20;
constexpr unsigned kMaxProgramHeaders = 256;
constexpr unsigned kMaxSections = 8192;
constexpr std::uint32_t kArmAttributes = 0x70000003;
constexpr std::uint32_t kSectionExec = 4;
// The CCM RAM, which load() accepts for segments and the initial stack pointer only when the board
// is the F407.
constexpr std::uint32_t kCcmBase = 0x10000000, kCcmSize = 64 * 1024;

// Checks the file's kind and size on the open descriptor, not on the path, so what is checked is
// the very file that is read.
std::vector<std::uint8_t> read_image_file(const std::string &path)
{
  // Non-blocking, so that a FIFO is refused rather than waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    throw ImageError(path + ": cannot read the image: " + std::strerror(errno));
  // Closes the descriptor on every way out from here on, the throws included.
  struct Closer
  {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st
  {
  };
  if (::fstat(fd, &st) != 0)
    throw ImageError(path + ": cannot read the image: " + std::strerror(errno));
  if (!S_ISREG(st.st_mode))
    throw ImageError(path + ": not a regular file (" +
                     (S_ISDIR(st.st_mode)                          ? "a directory"
                      : S_ISFIFO(st.st_mode)                       ? "a FIFO"
                      : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                   : "a special file") +
                     "), so not an image");
  // Tested before the buffer is allocated, so an oversized file costs no memory.
  if (std::uint64_t(st.st_size) > kMaxFileBytes)
    throw ImageError(path + ": a file of " + std::to_string(std::uint64_t(st.st_size) >> 20) +
                     " MB, larger than any image for these boards (at most " +
                     std::to_string(kMaxFileBytes >> 20) + " MB with its debugging information)");
  std::vector<std::uint8_t> bytes(std::size_t(st.st_size));
  std::size_t got = 0;
  // One read may deliver less than was asked for, so it repeats until the buffer is full. A
  // signal's EINTR is retried, and 0 means the file became shorter after fstat.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw ImageError(path + ": cannot read the image: " + std::strerror(errno));
    if (n == 0)
      break;
    got += std::size_t(n);
  }
  // Drops the tail that was not filled, so that Reader's bounds follow the bytes really read.
  bytes.resize(got);
  return bytes;
}

// The build attributes the compiler records: the CPU architecture and its FP unit.
struct BuildAttributes
{
  // Stays false when no file-level attributes are found; cannot_run() then raises no objection and
  // load() picks the board by the table's length.
  bool present = false;
  unsigned cpu_arch = 0; // Tag_CPU_arch
  char profile = 0;      // Tag_CPU_arch_profile: 'M', 'A', 'R', 'S' or 0
  unsigned fp_arch = 0;  // Tag_FP_arch, 0: none
};

// Decodes a ULEB128 number and moves p past it: seven bits per byte, lowest first, with the top
// bit set while more follow. The bytes 0x80 0x01 give 0 + (1 << 7) = 128. Bits beyond 64 are
// dropped but their bytes are still consumed, and an empty range gives 0.
std::uint64_t uleb(const std::uint8_t *&p, const std::uint8_t *end)
{
  std::uint64_t v = 0;
  for (unsigned shift = 0; p < end; shift += 7) {
    const std::uint8_t b = *p++;
    if (shift < 64)
      v |= std::uint64_t(b & 0x7F) << shift;
    if (!(b & 0x80))
      break;
  }
  return v;
}

// The "aeabi" file attributes of a .ARM.attributes section; anything malformed ends the
// reading with what was read.
BuildAttributes read_attributes(const std::uint8_t *p, const std::uint8_t *end)
{
  BuildAttributes a;
  // The first byte is the format version; only 'A' is understood.
  if (p == end || *p++ != 'A')
    return a;
  while (end - p >= 4) {
    std::uint32_t length;
    std::memcpy(&length, p, 4);
    // The length counts its own four bytes. A smaller value is malformed, and 0 would keep p where
    // it is and loop for ever.
    if (length < 4 || length > std::uint64_t(end - p))
      break;
    const std::uint8_t *sub = p + 4, *sub_end = p + length;
    // Moved on before the vendor name is looked at, so that the continue below goes to the next
    // vendor's part.
    p = sub_end;
    const std::uint8_t *name_end = std::find(sub, sub_end, 0);
    if (name_end == sub_end ||
        std::string_view(reinterpret_cast<const char *>(sub), name_end - sub) != "aeabi")
      continue;
    // Each block starts with a tag byte and a 32-bit size that includes these five bytes, hence
    // the lower bound of 5 on the size.
    for (const std::uint8_t *q = name_end + 1; sub_end - q >= 5;) {
      const std::uint8_t tag = *q;
      std::uint32_t size;
      std::memcpy(&size, q + 1, 4);
      if (size < 5 || size > std::uint64_t(sub_end - q))
        break;
      const std::uint8_t *attr = q + 5, *attr_end = q + size;
      q = attr_end;
      if (tag != 1) // attributes of sections or symbols: not the file's
        continue;
      a.present = true;
      while (attr < attr_end) {
        const std::uint64_t t = uleb(attr, attr_end);
        // Tags carrying text must be told from those carrying a number even when their value is
        // not wanted, or the text's bytes would be read as further tags. Tag 5 with "7E-M" is
        // stepped over as four characters and a NUL.
        const bool text = t == 4 || t == 5 || t == 67 || (t > 32 && (t & 1)); // NUL-terminated
        if (t == 32) {                                                        // a number and a text
          uleb(attr, attr_end);
          attr = std::find(attr, attr_end, 0) + (attr == attr_end ? 0 : 1);
          continue;
        }
        if (text) {
          attr = std::find(attr, attr_end, 0);
          if (attr != attr_end)
            ++attr;
          continue;
        }
        // Every remaining tag holds a number, which is read even for tags not kept, to reach the
        // next one. If a tag comes twice, the later value stays.
        const std::uint64_t v = uleb(attr, attr_end);
        if (t == 6)
          a.cpu_arch = unsigned(v);
        else if (t == 7)
          a.profile = char(v);
        else if (t == 10)
          a.fp_arch = unsigned(v);
      }
    }
  }
  return a;
}

// The position in the table is the attribute's value, so entries must keep their order: 10 is
// "ARMv7" and 13 is "ARMv7E-M". Values from 23 up get the fallback text.
const char *arch_name(unsigned arch)
{
  static constexpr const char *kNames[] = {"ARMv4 or earlier",
                                           "ARMv4",
                                           "ARMv4T",
                                           "ARMv5T",
                                           "ARMv5TE",
                                           "ARMv5TEJ",
                                           "ARMv6",
                                           "ARMv6KZ",
                                           "ARMv6T2",
                                           "ARMv6K",
                                           "ARMv7",
                                           "ARMv6-M",
                                           "ARMv6S-M",
                                           "ARMv7E-M",
                                           "ARMv8-A",
                                           "ARMv8-R",
                                           "ARMv8-M.baseline",
                                           "ARMv8-M.mainline",
                                           "ARMv8.1-A",
                                           "ARMv8.2-A",
                                           "ARMv8.3-A",
                                           "ARMv8.1-M.mainline",
                                           "ARMv9-A"};
  return arch < std::size(kNames) ? kNames[arch] : "an unknown architecture";
}

// Whether the core of `board` runs code of these attributes; otherwise why not.
std::optional<std::string> cannot_run(const BuildAttributes &a, BoardKind board)
{
  // Without attributes there is nothing to object to, so the image gets the benefit of the doubt.
  if (!a.present)
    return std::nullopt;
  const ChipMemory mem = chip_memory(board);
  const std::string core = std::string("the ") + mem.chip + "'s " +
                           (board == BoardKind::F103 ? "Cortex-M3 (ARMv7-M)" : "Cortex-M4 (ARMv7E-M)");
  // Value 10 is shared by the A, R and M profiles, so the profile decides; one that is not
  // recorded (0) is taken as M. ARMv6-M code (11 and 12) is accepted too, since both cores execute
  // its instructions.
  const bool m_profile_v7 = a.cpu_arch == 10 && (a.profile == 'M' || a.profile == 0);
  const bool v6m = a.cpu_arch == 11 || a.cpu_arch == 12;
  if (a.cpu_arch == 13) {
    if (board == BoardKind::F103)
      return "built for ARMv7E-M (a Cortex-M4 or M7), which " + core + " cannot run";
  } else if (!m_profile_v7 && !v6m) {
    return std::string("built for ") +
           (a.cpu_arch == 10 ? (a.profile == 'A' ? "ARMv7-A" : "ARMv7-R") : arch_name(a.cpu_arch)) +
           ", which " + core + " cannot run";
  }
  if (a.fp_arch != 0 && board == BoardKind::F103)
    return "built for a floating-point unit, which " + core + " does not have";
  // The F103 has already refused any nonzero value, so this bound concerns the F407 alone: 1 to 6
  // pass there.
  if (a.fp_arch > 6)
    return "built for a floating-point unit of ARMv8, which " + core + " does not have";
  return std::nullopt;
}

} // namespace

// Fills a local image and returns it only after every check has passed; fail() throws, so a caller
// cannot get a half-read one.
ElfImage ElfImage::load(const std::string &path, std::optional<BoardKind> board)
{
  const Reader r(path, read_image_file(path));
  // The size comes first so that the comparison stays inside the buffer. The literal is split
  // because E is a hexadecimal digit and would otherwise become part of the \x escape.
  if (r.size() < 4 || std::memcmp(r.data(),
                                  "\x7F"
                                  "ELF",
                                  4) != 0)
    r.fail("not an ELF file");
  // The ELF32 header is 52 bytes long; once they are known to exist, the identification bytes can
  // be indexed directly.
  r.need(0, 52);
  const std::uint16_t machine = r.u16(18); // at the same place in every class
  // Tested before the class, so that a 64-bit program for a PC is reported as x86-64 and not
  // merely as having the wrong word size.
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
  // Whether n bytes from a lie wholly inside a memory, again without a sum that could wrap. For
  // the flash, 0x0807FFFE leaves 0x80000 - 0x7FFFE = 2 bytes, so n = 2 fits and n = 3 does not.
  const auto in = [](std::uint32_t a, std::uint64_t n, std::uint32_t base, std::uint32_t size) {
    return a >= base && a - base <= size && n <= size - (a - base);
  };

  // Program headers: what a programmer writes into the chip, at its load addresses, in
  // their order (a later segment over an earlier one wins, as it would on the chip).
  const std::uint32_t phoff = r.u32(28);
  // Entries may be longer than the 32 bytes used here, as the walk steps by phentsize; shorter
  // ones would make fields overlap the next entry.
  const std::uint16_t phentsize = r.u16(42), phnum = r.u16(44);
  if (phnum != 0 && phentsize < 32)
    r.fail("malformed program headers");
  if (phnum > kMaxProgramHeaders)
    r.fail(std::to_string(phnum) + " program headers, more than an image has (at most " +
           std::to_string(kMaxProgramHeaders) + ")");
  r.need(phoff, std::uint64_t(phentsize) * phnum);
  // The board is not known yet, so the total is held against the larger chip: 512 KiB + 128 KiB =
  // 655360 bytes.
  const ChipMemory largest = chip_memory(BoardKind::F407);
  std::uint64_t loaded = 0;
  for (unsigned i = 0; i < phnum; ++i) {
    const std::uint64_t h = phoff + std::uint64_t(i) * phentsize;
    const std::uint32_t type = r.u32(h), offset = r.u32(h + 4), paddr = r.u32(h + 12), filesz = r.u32(h + 16);
    // A segment without file bytes, such as one holding only zero-initialised data, puts nothing
    // into the chip.
    if (type != kLoad || filesz == 0)
      continue;
    r.need(offset, filesz);
    loaded += filesz;
    // The sum is tested before the copy, so many headers naming the same file bytes cannot
    // multiply into a huge image.
    if (loaded > ChipMemory::kFlashSize + largest.sram_size)
      r.fail("load segments of more than " + std::to_string(loaded) +
             " bytes in all, more than the flash and SRAM of either chip hold");
    image.segments_.push_back(
        {paddr, std::vector<std::uint8_t>(r.data() + offset, r.data() + offset + filesz)});
  }

  // Sections: the build attributes, the vector table's extent, the build id, the symbols.
  const std::uint32_t shoff = r.u32(32);
  const std::uint16_t shentsize = r.u16(46), shnum = r.u16(48);
  if (shnum != 0 && shentsize < 40)
    r.fail("malformed section headers");
  if (shnum > kMaxSections)
    r.fail(std::to_string(shnum) + " sections, more than an image has (at most " +
           std::to_string(kMaxSections) + ")");
  r.need(shoff, std::uint64_t(shentsize) * shnum);
  BuildAttributes attributes;
  std::uint32_t table_section = 0, table_symbol = 0; // bytes, 0: not known from there
  for (unsigned i = 0; i < shnum; ++i) {
    const std::uint64_t h = shoff + std::uint64_t(i) * shentsize;
    const std::uint32_t type = r.u32(h + 4), flags = r.u32(h + 8), addr = r.u32(h + 12),
                        offset = r.u32(h + 16), size = r.u32(h + 20), link = r.u32(h + 24);
    // A table of its own; at the start of the code its extent is not the section's.
    if ((flags & kSectionAlloc) && !(flags & kSectionExec) && addr == ChipMemory::kFlashBase && size != 0)
      table_section = size;
    // Attributes, notes and symbols are optional extras, so one that lies outside the file is
    // passed over with has() instead of refused with need().
    if (type == kArmAttributes && r.has(offset, size))
      attributes = read_attributes(r.data() + offset, r.data() + offset + size);
    if (type == kNote && r.has(offset, size)) {
      // A note is a 12-byte header, then the name and the descriptor, each padded to a multiple of
      // four. With a 4-byte name and a 20-byte descriptor, the descriptor starts at n + 16 and the
      // next note at n + 36.
      for (std::uint64_t n = offset; n + 12 <= std::uint64_t(offset) + size;) {
        const std::uint32_t namesz = r.u32(n), descsz = r.u32(n + 4), ntype = r.u32(n + 8);
        const std::uint64_t name = n + 12, desc = name + ((std::uint64_t(namesz) + 3) & ~3ULL);
        // The descriptor follows the name, so this also proves that the name compared below lies
        // inside the file.
        if (!r.has(desc, descsz))
          break;
        if (ntype == kNoteBuildId && namesz == 4 && std::memcmp(r.data() + name, "GNU", 4) == 0) {
          image.build_id_.clear();
          // Two hex digits per byte, for at most 64 bytes; a 20-byte id becomes 40 digits. The
          // string was cleared first because it starts out as "none".
          for (std::uint32_t k = 0; k < descsz && k < 64; ++k) {
            char b[4];
            std::snprintf(b, sizeof b, "%02x", r.data()[desc + k]);
            image.build_id_ += b;
          }
        }
        n = desc + ((std::uint64_t(descsz) + 3) & ~3ULL);
      }
    }
    // The link field is the index of the string table's section header, so it has to be a section
    // that exists.
    if (type == kSymtab && link < shnum && r.has(offset, size)) {
      const std::uint64_t sh = shoff + std::uint64_t(link) * shentsize;
      const std::uint32_t stroff = r.u32(sh + 16), strsize = r.u32(sh + 20);
      if (!r.has(stroff, strsize))
        continue;
      for (std::uint64_t e = offset; e + 16 <= std::uint64_t(offset) + size; e += 16) {
        const std::uint32_t name = r.u32(e), value = r.u32(e + 4), symsize = r.u32(e + 8);
        const std::uint8_t info = r.data()[e + 12];
        // Offset 0 means the symbol has no name, and an offset past the string table has none to
        // read.
        if (name == 0 || name >= strsize)
          continue;
        const char *s = reinterpret_cast<const char *>(r.data() + stroff + name);
        // The length is capped at the end of the string table, in case the last name lacks its
        // NUL.
        const std::string text(s, strnlen(s, strsize - name));
        if (text.empty() || text[0] == '$')
          continue; // mapping symbols
        const unsigned kind = info & 0xF;
        if (kind == 2) // a function; Thumb addresses are odd
          image.functions_.push_back({value & ~1U, symsize, text});
        if (kind == 1 && value == ChipMemory::kFlashBase && symsize != 0) // the table, as an object
          table_symbol = symsize;
        // Keeps the value as it stands, Thumb bit included, while functions_ holds even addresses;
        // so symbol() gives an odd address for a Thumb function.
        image.all_.push_back({value, symsize, text});
      }
    }
  }

  // The vector table as the chip sees it: every segment applied first.
  std::uint32_t vectors[2] = {0, 0};
  // Both words must come from some segment; erased flash does not count as a vector table.
  if (!image.loaded(ChipMemory::kFlashBase, std::span(reinterpret_cast<std::uint8_t *>(vectors), 8)))
    r.fail("nothing loaded at the flash base (0x08000000), where the chip looks for its vector table");
  // The symbol's size is preferred to the section's, and both are in bytes: 392 / 4 = 98 entries.
  const std::uint32_t declared = table_symbol ? table_symbol / 4 : table_section / 4;
  // A length counted from the words is only an estimate, since what follows the table may look
  // like handlers. It helps to choose the board, but only a declared length can get the image
  // refused further down.
  const unsigned entries = declared ? declared : image.table_entries(largest.vectors);

  // The board: the one asked for, else the core the code is built for, else the table's length.
  if (board) {
    image.board_ = *board;
  } else if (attributes.present && (attributes.cpu_arch == 13 || attributes.fp_arch != 0)) {
    // ARMv7E-M code or any floating-point unit rules out the F103.
    image.board_ = BoardKind::F407;
  } else {
    // A table of 77 entries or more does not fit the F103; 76 or fewer selects it.
    image.board_ = entries > chip_memory(BoardKind::F103).vectors ? BoardKind::F407 : BoardKind::F103;
  }
  const ChipMemory mem = chip_memory(image.board_);
  // Needed after an automatic choice as well as a requested one, since the code may suit neither
  // core.
  if (const auto why = cannot_run(attributes, image.board_))
    r.fail(*why);
  if (declared > mem.vectors)
    r.fail("a vector table of " + std::to_string(declared) + " entries, more than the " +
           std::to_string(mem.vectors) + " of the " + mem.chip);
  // Each segment must lie whole within one memory. ImageEngine::power_on() picks the destination
  // by the start address alone and relies on this.
  for (const LoadSegment &s : image.segments_) {
    const bool ccm = image.board_ == BoardKind::F407 && in(s.address, s.bytes.size(), kCcmBase, kCcmSize);
    if (!ccm && !in(s.address, s.bytes.size(), ChipMemory::kFlashBase, ChipMemory::kFlashSize) &&
        !in(s.address, s.bytes.size(), ChipMemory::kSramBase, mem.sram_size))
      r.fail("a load segment at " + hex32(s.address) + " (" + std::to_string(s.bytes.size()) +
             " bytes) lies outside the flash and SRAM of the " + mem.chip);
  }
  // The stack grows downwards and the pointer is lowered before a push, so the address just past
  // the SRAM is valid and its base is not. On the F103 that means above 0x20000000 and up to
  // 0x20010000.
  const bool sp_sram =
      vectors[0] > ChipMemory::kSramBase && vectors[0] <= ChipMemory::kSramBase + mem.sram_size;
  const bool sp_ccm =
      image.board_ == BoardKind::F407 && vectors[0] > kCcmBase && vectors[0] <= kCcmBase + kCcmSize;
  if (!sp_sram && !sp_ccm)
    r.fail("the initial stack pointer " + hex32(vectors[0]) +
           " (the vector table's first word) is not in the SRAM of the " + mem.chip);
  // Two bytes are the shortest Thumb instruction; the low bit is the Thumb flag and not part of
  // the address.
  if (!in(vectors[1] & ~1U, 2, ChipMemory::kFlashBase, ChipMemory::kFlashSize))
    r.fail("the reset entry " + hex32(vectors[1]) + " (the vector table's second word) is not in the flash");
  if (!(vectors[1] & 1U))
    r.fail("the reset entry " + hex32(vectors[1]) +
           " (the vector table's second word) is an even address: the core would fault at its first "
           "instruction (Thumb bit clear)");
  // find() does a binary search, which needs this order.
  std::sort(image.functions_.begin(), image.functions_.end(),
            [](const Symbol &a, const Symbol &b) { return a.address < b.address; });
  return image;
}

// Later segments overwrite earlier ones, giving the same result as programming them in turn. Bytes
// that no segment covers keep the caller's value, and an empty request counts as loaded.
bool ElfImage::loaded(std::uint32_t address, std::span<std::uint8_t> out) const
{
  std::vector<bool> covered(out.size());
  for (const LoadSegment &s : segments_)
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::uint64_t a = std::uint64_t(address) + i;
      if (a >= s.address && a < std::uint64_t(s.address) + s.bytes.size()) {
        out[i] = s.bytes[a - s.address];
        covered[i] = true;
      }
    }
  return std::find(covered.begin(), covered.end(), false) == covered.end();
}

// The length of a vector table known only from its words: the stack pointer, the reset
// entry, then every word a handler's address (odd, in the flash) or zero, up to `most`.
unsigned ElfImage::table_entries(unsigned most) const
{
  // The stack pointer and the reset entry are not examined here, so counting starts behind them.
  unsigned n = 2;
  for (; n < most; ++n) {
    std::uint32_t w = 0;
    if (!loaded(ChipMemory::kFlashBase + 4 * n, std::span(reinterpret_cast<std::uint8_t *>(&w), 4)))
      break;
    // The unsigned difference tests both ends at once: an address below the flash wraps to a huge
    // number. A word such as 0x20000001 gives 0x18000001, which is past the end, and stops the
    // count.
    const bool handler = (w & 1U) && w - ChipMemory::kFlashBase < ChipMemory::kFlashSize;
    if (w != 0 && !handler)
      break;
  }
  return n;
}

// Takes the last function that starts at or before the address and walks back over symbols of size
// 0, such as assembly labels. With a function at 0x08000100 of size 0x20 and a label of size 0 at
// 0x08000110, the address 0x08000112 misses the label and is found in the function.
const ElfImage::Symbol *ElfImage::find(std::uint32_t address) const
{
  address &= ~1U;
  auto it = std::upper_bound(functions_.begin(), functions_.end(), address,
                             [](std::uint32_t a, const Symbol &s) { return a < s.address; });
  while (it != functions_.begin()) {
    --it;
    // A symbol of size 0 still matches its own address.
    if (address < it->address + std::max<std::uint32_t>(it->size, 1))
      return &*it;
    // A sized function that ends before the address closes the search; what lies beyond it is a
    // gap.
    if (it->size != 0)
      return nullptr;
  }
  return nullptr;
}

// The view points into this image's own strings, so it is valid only as long as the image is.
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
  // The Thumb bit is dropped as in find(), or an odd address would show an offset one too high:
  // 0x08000113 in a function at 0x08000100 gives +0x12.
  const std::uint32_t off = (address & ~1U) - s->address;
  if (off == 0)
    return s->name;
  char buf[16];
  std::snprintf(buf, sizeof buf, "+0x%X", off);
  return s->name + buf;
}

// A linear search in file order, so the first of several symbols with the same name wins.
std::optional<std::uint32_t> ElfImage::symbol(std::string_view name) const
{
  for (const Symbol &s : all_)
    if (s.name == name)
      return s.address;
  return std::nullopt;
}

} // namespace sim

// Loading chip images: the board taken from the image, and everything that is not one of
// our images refused with one line that says why.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "sim/board/board.h"
#include "sim/engine/elf_image.h"
#include "sim/engine/image_engine.h"

namespace {

namespace fs = std::filesystem;

std::string image_path(const char *board)
{
  return std::string(PANELDEMO_SOURCE_DIR) + "/build-" + board + "/paneldemo_" + board + ".elf";
}

// Reads to the end of the stream without asking for a size, which also suits entries of /proc. A
// file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> read_all(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A directory for one test's files, removed with all its content at the end of the scope. The
// process id in its name keeps tests running in parallel processes apart; two objects alive in one
// process would share the directory, and the first destroyed would empty it for both.
class Scratch
{
public:
  Scratch() : dir_(fs::temp_directory_path() / ("elf-image-" + std::to_string(::getpid())))
  {
    fs::create_directories(dir_);
  }
  ~Scratch() { fs::remove_all(dir_); }
  std::string write(const std::string &name, const std::vector<std::uint8_t> &bytes) const
  {
    const std::string path = (dir_ / name).string();
    // The stream is a temporary, closed and flushed at the end of this statement, so the file is
    // complete before its path goes to the loader. An empty vector still creates an empty file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }

  // Nobody ever writes to the pipe, so a loader that opened it for plain reading would block: the
  // case passes only if the kind of file is looked at first.
  std::string fifo(const std::string &name) const
  {
    const std::string path = (dir_ / name).string();
    ::mkfifo(path.c_str(), 0600);
    return path;
  }
  std::string dir() const { return dir_.string(); }

private:
  fs::path dir_;
};

// Turns the outcome of a load into text the tests can search. An image that was accepted gives
// "(loaded)", which matches none of the expected reasons, so the check fails and shows why.
// Exceptions other than ImageError pass through.
std::string refusal(const std::string &path)
{
  try {
    sim::ElfImage::load(path);
  } catch (const sim::ImageError &e) {
    return e.what();
  }
  return "(loaded)";
}

// Copied with memcpy because a field may lie at an unaligned offset. The bytes are taken in the
// host's order, which must be little-endian like the images. There is no range check: at + 4 must
// not exceed the size.
std::uint32_t u32(const std::vector<std::uint8_t> &b, std::size_t at)
{
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void put32(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v)
{
  std::memcpy(b.data() + at, &v, 4);
}

TEST(ElfImage, NonImagesAreRefusedInOneLineNamingTheFile)
{
  Scratch scratch;
  const std::string text = scratch.write("notes.elf", {'h', 'e', 'l', 'l', 'o', '\n'});
  std::vector<std::uint8_t> host = read_all("/proc/self/exe");
  const std::string host_elf = scratch.write("host.elf", host);
  // 40 bytes keep the ELF magic but are shorter than either ELF header (52 bytes for 32-bit, 64
  // for 64-bit), so the file is recognised and then found cut off.
  host.resize(40);
  const std::string truncated = scratch.write("short.elf", host);
  const struct
  {
    std::string path, says;
  } cases[] = {
      {text, "not an ELF file"},
      {host_elf, "an ELF file for x86-64, not an ARM Cortex-M image"},
      {truncated, "truncated ELF file"},
      {scratch.write("empty.elf", {}), "not an ELF file"},
      {"/nonexistent/image.elf", "cannot read the image: No such file or directory"},
      {"/dev/zero", "not a regular file (a device)"},
      {scratch.fifo("pipe.elf"), "not a regular file (a FIFO)"},
      {scratch.dir(), "not a regular file (a directory)"},
  };
  for (const auto &c : cases) {
    const std::string why = refusal(c.path);
    // Searching backwards from position 0 can match only at the start, so this demands the path as
    // the message's prefix.
    EXPECT_EQ(why.rfind(c.path + ": ", 0), 0U) << why;
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
  }
}

class BoardImage : public ::testing::TestWithParam<const char *>
{
protected:
  // The skip returns from SetUp and keeps the test's body from running, so the bodies can count on
  // bytes being filled.
  void SetUp() override
  {
    if (!fs::exists(image_path(GetParam())))
      GTEST_SKIP() << image_path(GetParam()) << " is not built (cmake --preset " << GetParam()
                   << " && cmake --build --preset " << GetParam() << ")";
    bytes = read_all(image_path(GetParam()));
  }
  // The offset of the program header of the load segment at `paddr`.
  std::size_t load_header(std::uint32_t paddr) const
  {
    // ELF32 header fields: the program header table's offset at 28, its 16-bit count at 44. Each
    // entry has 32 bytes, with the type at 0 (1 is a load segment) and the physical address at 12.
    const std::uint32_t phoff = u32(bytes, 28);
    const unsigned phnum = bytes[44] | bytes[45] << 8;
    for (unsigned i = 0; i < phnum; ++i)
      if (u32(bytes, phoff + i * 32) == 1 && u32(bytes, phoff + i * 32 + 12) == paddr)
        return phoff + i * 32;
    // 0 can mean "not found" because the ELF header itself occupies that offset.
    return 0;
  }
  // The offset of the symbol table entry named `name`.
  std::size_t symbol_entry(const std::string &name) const
  {
    const std::uint32_t shoff = u32(bytes, 32);
    const unsigned shnum = bytes[48] | bytes[49] << 8;
    for (unsigned i = 0; i < shnum; ++i) {
      const std::size_t h = shoff + i * 40;
      // Type 2 is the symbol table. Its header's link field, at 24, is the index of the section
      // holding the names, and each symbol of 16 bytes starts with an offset into that section.
      if (u32(bytes, h + 4) != 2)
        continue;
      const std::size_t strtab = u32(bytes, shoff + u32(bytes, h + 24) * 40 + 16);
      for (std::size_t e = u32(bytes, h + 16); e < u32(bytes, h + 16) + u32(bytes, h + 20); e += 16)
        if (name == reinterpret_cast<const char *>(bytes.data() + strtab + u32(bytes, e)))
          return e;
    }
    return 0;
  }
  // The untouched image; tests alter copies of it.
  std::vector<std::uint8_t> bytes;
};

TEST_P(BoardImage, BoardComesFromImageWithIdAndSymbols)
{
  const sim::ElfImage image = sim::ElfImage::load(image_path(GetParam()));
  EXPECT_STREQ(sim::board_name(image.board()), GetParam());
  EXPECT_EQ(image.build_id().size(), 40U) << image.build_id();
  const auto handler = image.symbol("HardFault_Handler");
  ASSERT_TRUE(handler.has_value());
  // Bit 0 of a Thumb function's symbol marks the instruction set and is not part of the address,
  // so it is cleared before the lookup.
  EXPECT_EQ(image.function_at(*handler & ~1U), "HardFault_Handler");
  const auto delay = image.symbol("HAL_Delay");
  ASSERT_TRUE(delay.has_value());
  EXPECT_EQ(image.symbolize((*delay & ~1U) + 2), "HAL_Delay+0x2");
}

TEST_P(BoardImage, UnbootableIsRefusedWithItsReason)
{
  Scratch scratch;
  // The second segment is found from the first: physical address plus file size. A flash segment
  // of 0x5000 bytes at 0x08000000 means a search for 0x08005000.
  const std::size_t flash = load_header(0x08000000), data = load_header(u32(bytes, flash + 12) + u32(bytes, flash + 16));
  ASSERT_NE(flash, 0U);
  ASSERT_NE(data, 0U) << "the initial values of .data, loaded after the code";
  const std::size_t table = symbol_entry("chip_vectors");
  ASSERT_NE(table, 0U);
  // The flash segment's offset in the file, where the vector table starts: the stack pointer at
  // +0, the reset entry at +4.
  const std::size_t vectors = u32(bytes, flash + 4);
  const std::uint16_t phnum = bytes[44] | bytes[45] << 8;
  // Each change damages one thing in a fresh copy. In a program header +12 is the physical
  // address; in a symbol entry +8 is the size, so 4 * 120 bytes claim 120 vectors.
  const struct
  {
    const char *name;
    std::function<void(std::vector<std::uint8_t> &)> change;
    const char *says;
  } cases[] = {
      {"outside", [&](std::vector<std::uint8_t> &b) { put32(b, flash + 12, 0x30000000); },
       "nothing loaded at the flash base"},
      {"beyond", [&](std::vector<std::uint8_t> &b) { put32(b, data + 12, 0x30000000); },
       "lies outside the flash and SRAM"},
      {"stack", [&](std::vector<std::uint8_t> &b) { put32(b, vectors, 0x30000000); },
       "the initial stack pointer 0x30000000 (the vector table's first word) is not in the SRAM"},
      {"reset-elsewhere", [&](std::vector<std::uint8_t> &b) { put32(b, vectors + 4, 0x40021001); },
       "the reset entry 0x40021001 (the vector table's second word) is not in the flash"},
      {"reset-even", [&](std::vector<std::uint8_t> &b) { put32(b, vectors + 4, u32(b, vectors + 4) & ~1U); },
       "is an even address"},
      // A later segment over the table: the words the chip boots with are checked.
      {"overlap", [&](std::vector<std::uint8_t> &b) { put32(b, data + 12, 0x08000004); },
       "(the vector table's second word)"},
      {"long-table", [&](std::vector<std::uint8_t> &b) { put32(b, table + 8, 4 * 120); },
       "a vector table of 120 entries, more than the"},
      {"machine", [&](std::vector<std::uint8_t> &b) { b[18] = 62; }, "for x86-64"},
      {"headers", [&](std::vector<std::uint8_t> &b) {
         // 65535 headers of the whole flash each: refused before anything is copied.
         put32(b, 28, std::uint32_t(b.size()));
         b[44] = b[45] = 0xFF;
         for (unsigned i = 0; i < 0xFFFF; ++i)
           b.insert(b.end(), bytes.begin() + std::ptrdiff_t(flash), bytes.begin() + std::ptrdiff_t(flash) + 32);
       }, "65535 program headers, more than an image has"},
      {"segments", [&](std::vector<std::uint8_t> &b) {
         // The new header table goes at the end of the file, so its offset must be taken before
         // the inserts make the file grow. The entries are copied from bytes, not b, whose
         // iterators a reallocation would invalidate.
         put32(b, 28, std::uint32_t(b.size()));
         b[44] = 200;
         b[45] = 0;
         for (unsigned i = 0; i < 200; ++i)
           b.insert(b.end(), bytes.begin() + std::ptrdiff_t(flash), bytes.begin() + std::ptrdiff_t(flash) + 32);
       }, "more than the flash and SRAM of either chip hold"},
  };
  (void)phnum;
  for (const auto &c : cases) {
    std::vector<std::uint8_t> b = bytes;
    c.change(b);
    const std::string why = refusal(scratch.write(std::string(c.name) + ".elf", b));
    EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
  }
}

TEST_P(BoardImage, TheFloatFlagsDoNotChooseTheBoard)
{
  Scratch scratch;
  std::vector<std::uint8_t> b = bytes;
  // Offset 36 holds the ELF flags, where 0x200 marks soft and 0x400 hard float. With one of them
  // set, the XOR swaps them.
  put32(b, 36, u32(b, 36) ^ 0x600U); // the other float ABI's flags
  EXPECT_STREQ(sim::board_name(sim::ElfImage::load(scratch.write("flags.elf", b)).board()), GetParam());
}

INSTANTIATE_TEST_SUITE_P(, BoardImage, ::testing::Values("f103", "f407"),
                         [](const ::testing::TestParamInfo<const char *> &board) {
                           return std::string(board.param);
                         });

// Images built as other projects build theirs (tests/images): each boots on its board, and
// --board decides where the code allows it.
TEST(ElfImage, BootableImagesAreTakenWhateverTableOrFloat)
{
  const struct
  {
    const char *build, *name;
    std::optional<sim::BoardKind> asked;
    const char *board;
  } cases[] = {
      {"f103", "short_table", std::nullopt, "f103"}, {"f407", "short_table", std::nullopt, "f407"},
      {"f103", "text_table", std::nullopt, "f103"},  {"f407", "text_table", std::nullopt, "f407"},
      {"f407", "float_soft", std::nullopt, "f407"},  {"f407", "float_softfp", std::nullopt, "f407"},
      {"f103", "short_table", sim::BoardKind::F407, "f407"},
  };
  int ran = 0;
  for (const auto &c : cases) {
    const std::string path = std::string(PANELDEMO_SOURCE_DIR) + "/build-" + c.build + "/tests/images/" + c.name + ".elf";
    if (!fs::exists(path))
      continue;
    ++ran;
    sim::ElfImage image = sim::ElfImage::load(path, c.asked);
    EXPECT_STREQ(sim::board_name(image.board()), c.board) << path;
    // Looked up before the image is moved into the engine below.
    const std::uint32_t counted = *image.symbol("counted");
    auto engine = std::make_unique<sim::ImageEngine>(std::move(image));
    // The board takes over the engine, so this reference is kept to read memory after the run; it
    // is valid as long as board lives.
    sim::ImageEngine &e = *engine;
    sim::Board board(sim::BoardConfig{}, std::move(engine));
    const sim::RunResult result = board.run(sim::from_ms(50));
    EXPECT_EQ(result.where, "done") << path;
    EXPECT_GE(e.cpu().read_word(counted), 1000U) << path;
  }
  if (ran == 0)
    GTEST_SKIP() << "no test image is built (cmake --preset f103 && cmake --build --preset f103, and f407)";
}

TEST(ElfImage, TheBoardAskedForMustHaveTheCodesCore)
{
  const std::string path = std::string(PANELDEMO_SOURCE_DIR) + "/build-f407/tests/images/float_soft.elf";
  if (!fs::exists(path))
    GTEST_SKIP() << path << " is not built";
  try {
    sim::ElfImage::load(path, sim::BoardKind::F103);
    // Reached only if the load did not throw.
    ADD_FAILURE() << "an M4 image taken for the F103";
  } catch (const sim::ImageError &e) {
    EXPECT_NE(std::string(e.what()).find("built for ARMv7E-M (a Cortex-M4 or M7), which the STM32F103ZE's Cortex-M3"),
              std::string::npos)
        << e.what();
  }
}

} // namespace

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
#include <string>
#include <vector>

#include "sim/engine/elf_image.h"

namespace {

namespace fs = std::filesystem;

std::string image_path(const char *board)
{
  return std::string(PANELDEMO_SOURCE_DIR) + "/build-" + board + "/paneldemo_" + board + ".elf";
}

std::vector<std::uint8_t> read_all(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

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
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }

private:
  fs::path dir_;
};

std::string refusal(const std::string &path)
{
  try {
    sim::ElfImage::load(path);
  } catch (const sim::ImageError &e) {
    return e.what();
  }
  return "(loaded)";
}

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

TEST(ElfImage, FilesThatAreNoImageAreRefusedWithOneLineNamingTheFile)
{
  Scratch scratch;
  const std::string text = scratch.write("notes.elf", {'h', 'e', 'l', 'l', 'o', '\n'});
  std::vector<std::uint8_t> host = read_all("/proc/self/exe");
  const std::string host_elf = scratch.write("host.elf", host);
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
      {"/nonexistent/image.elf", "cannot read the image"},
  };
  for (const auto &c : cases) {
    const std::string why = refusal(c.path);
    EXPECT_EQ(why.rfind(c.path + ": ", 0), 0U) << why;
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
  }
}

class BoardImage : public ::testing::TestWithParam<const char *>
{
protected:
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
    const std::uint32_t phoff = u32(bytes, 28);
    const unsigned phnum = bytes[44] | bytes[45] << 8;
    for (unsigned i = 0; i < phnum; ++i)
      if (u32(bytes, phoff + i * 32) == 1 && u32(bytes, phoff + i * 32 + 12) == paddr)
        return phoff + i * 32;
    return 0;
  }
  std::vector<std::uint8_t> bytes;
};

TEST_P(BoardImage, TheBoardComesFromTheImageWithItsBuildIdAndSymbols)
{
  const sim::ElfImage image = sim::ElfImage::load(image_path(GetParam()));
  EXPECT_STREQ(sim::board_name(image.board()), GetParam());
  EXPECT_EQ(image.build_id().size(), 40U) << image.build_id();
  const auto handler = image.symbol("HardFault_Handler");
  ASSERT_TRUE(handler.has_value());
  EXPECT_EQ(image.function_at(*handler & ~1U), "HardFault_Handler");
  const auto delay = image.symbol("HAL_Delay");
  ASSERT_TRUE(delay.has_value());
  EXPECT_EQ(image.symbolize((*delay & ~1U) + 2), "HAL_Delay+0x2");
}

TEST_P(BoardImage, ImagesOfAnotherShapeAreRefused)
{
  Scratch scratch;
  const std::size_t flash = load_header(0x08000000);
  ASSERT_NE(flash, 0U);
  const struct
  {
    const char *name;
    std::function<void(std::vector<std::uint8_t> &)> change;
    const char *says;
  } cases[] = {
      {"outside", [&](std::vector<std::uint8_t> &b) { put32(b, flash + 12, 0x30000000); },
       "lies outside the flash and SRAM"},
      {"no-vectors", [&](std::vector<std::uint8_t> &b) { put32(b, u32(b, flash + 4) + 4, 0); },
       "no vector table at the flash base"},
      {"other-float", [&](std::vector<std::uint8_t> &b) { put32(b, 36, u32(b, 36) ^ 0x600U); },
       "a vector table of"},
      {"machine", [&](std::vector<std::uint8_t> &b) { b[18] = 62; }, "for x86-64"},
  };
  for (const auto &c : cases) {
    std::vector<std::uint8_t> b = bytes;
    c.change(b);
    const std::string why = refusal(scratch.write(std::string(c.name) + ".elf", b));
    EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardImage, ::testing::Values("f103", "f407"),
                         [](const ::testing::TestParamInfo<const char *> &board) {
                           return std::string(board.param);
                         });

} // namespace

// The panel controller model on its own, driven word by word as the bus would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/devices/nt35510.h"

namespace {

using sim::Nt35510;

// Sends a display controller model the command and data words a bus would carry, then checks the
// pixels, registers, counts of unknown accesses and change times that result. Each test gets a
// fresh clock and panel from the fixture, whose helpers build windows, page selection and wake-up
// out of single words. Pixels are planted and inspected directly in physical memory, so the write
// path and the read path can be tested apart. The address mode tests map logical to physical
// positions with their own function and compare the panel against it.
class PanelModel : public ::testing::Test
{
protected:
  void param(std::uint16_t address, std::uint16_t value)
  {
    panel.write_command(address);
    panel.write_data(value);
  }
  // Both corners are inclusive and in logical coordinates. Each coordinate goes out as a high and
  // a low byte at neighbouring addresses: 479 is 0x01 then 0xDF.
  void window(int x0, int y0, int x1, int y1)
  {
    param(0x2A00, std::uint16_t(x0 >> 8));
    param(0x2A01, std::uint16_t(x0 & 0xFF));
    param(0x2A02, std::uint16_t(x1 >> 8));
    param(0x2A03, std::uint16_t(x1 & 0xFF));
    param(0x2B00, std::uint16_t(y0 >> 8));
    param(0x2B01, std::uint16_t(y0 & 0xFF));
    param(0x2B02, std::uint16_t(y1 >> 8));
    param(0x2B03, std::uint16_t(y1 & 0xFF));
  }
  // The first four bytes are a fixed key and the fifth is the page number. One wrong key byte
  // selects nothing, as the unknown access test shows.
  void page(std::uint8_t n)
  {
    const std::uint8_t key[] = {0x55, 0xAA, 0x52, 0x08, n};
    for (int i = 0; i < 5; ++i)
      param(std::uint16_t(0xF000 + i), key[i]);
  }
  // Takes physical coordinates, row by row, and bypasses window and address mode. Nothing checks
  // the range, so x and y must lie on the panel.
  void plant(int x, int y, std::uint16_t v)
  {
    panel.mutable_state().memory[std::size_t(y) * Nt35510::kWidth + std::size_t(x)] = v;
  }
  void wake()
  {
    panel.write_command(0x1100);
    panel.write_command(0x2900);
  }

  // Must stay above the panel, which is constructed from it: members are initialised in the order
  // they are declared.
  sim::VirtualClock clock;
  Nt35510 panel{clock};
};

TEST_F(PanelModel, MemoryWriteWalksTheWindowByRowsAndWraps)
{
  window(10, 20, 12, 21);
  panel.write_command(0x2C00);
  for (std::uint16_t v = 1; v <= 7; ++v)
    panel.write_data(v);
  EXPECT_EQ(panel.pixel(10, 20), 7); // the seventh word starts the walk over
  EXPECT_EQ(panel.pixel(11, 20), 2);
  EXPECT_EQ(panel.pixel(12, 20), 3);
  EXPECT_EQ(panel.pixel(10, 21), 4);
  EXPECT_EQ(panel.pixel(12, 21), 6);
  // The neighbours to the right, left and below keep their initial 0, so the walk did not leave
  // the window.
  EXPECT_EQ(panel.pixel(13, 20), 0);
  EXPECT_EQ(panel.pixel(9, 20), 0);
  EXPECT_EQ(panel.pixel(10, 22), 0);
  EXPECT_EQ(panel.unknown_count(), 0u);
}

TEST_F(PanelModel, DefaultWindowIsTheWholePanel)
{
  panel.write_command(0x2C00);
  // 481 words: 480 fill row 0 and the last one lands on (0, 1), which proves both the default
  // width and the step to the next row.
  for (int i = 0; i < Nt35510::kWidth + 1; ++i)
    panel.write_data(0x1234);
  EXPECT_EQ(panel.pixel(0, 0), 0x1234);
  EXPECT_EQ(panel.pixel(479, 0), 0x1234);
  EXPECT_EQ(panel.pixel(0, 1), 0x1234);
  EXPECT_EQ(panel.pixel(1, 1), 0);
}

// Where logical (x, y) lands in the physical memory for an address mode: exchange swaps
// the axes, then column order mirrors the physical columns and row order the rows.
struct Spot
{
  int x, y;
};
// For mode 0x60, logical (700, 100) is swapped to (100, 700), then the column is mirrored to 479 -
// 100, giving (379, 700). Mirroring before the swap would flip the wrong axis.
Spot physical(std::uint8_t mode, int x, int y)
{
  Spot s = (mode & 0x20) ? Spot{y, x} : Spot{x, y};
  if (mode & 0x40)
    s.x = Nt35510::kWidth - 1 - s.x;
  if (mode & 0x80)
    s.y = Nt35510::kHeight - 1 - s.y;
  return s;
}

class AddressMode : public PanelModel, public ::testing::WithParamInterface<int>
{
};

TEST_P(AddressMode, WindowsAndTheirWalkFollowTheMode)
{
  const std::uint8_t mode = std::uint8_t(GetParam());
  param(0x3600, mode);
  EXPECT_EQ(panel.state().address_mode, mode);
  const bool landscape = mode & 0x20;
  // Logical size: exchanging the axes turns 480 x 800 into 800 x 480.
  const int w = landscape ? 800 : 480, h = landscape ? 480 : 800;

  // A 3 x 2 window near the logical top-left and one at the logical bottom-right corner.
  window(5, 7, 7, 8);
  panel.write_command(0x2C00);
  for (std::uint16_t v = 1; v <= 6; ++v)
    panel.write_data(v);
  // A single pixel at the far corner, where a mirror that is off by one would fall outside the
  // panel or miss its spot.
  window(w - 1, h - 1, w - 1, h - 1);
  panel.write_command(0x2C00);
  panel.write_data(0xBEEF);

  std::uint16_t v = 1;
  for (int y = 7; y <= 8; ++y)
    for (int x = 5; x <= 7; ++x, ++v) {
      const Spot s = physical(mode, x, y);
      EXPECT_EQ(panel.pixel(s.x, s.y), v) << "logical " << x << "," << y;
    }
  const Spot corner = physical(mode, w - 1, h - 1);
  EXPECT_EQ(panel.pixel(corner.x, corner.y), 0xBEEF);
  EXPECT_EQ(panel.unknown_count(), 0u);

  // A window past the logical width of this mode is refused and writes nothing.
  window(w, 0, w, 0);
  panel.write_command(0x2C00);
  panel.write_data(0xDEAD);
  EXPECT_EQ(panel.unknown_count(), 1u);
  // The whole memory is searched because a stray write could land anywhere; no earlier step writes
  // this value.
  std::size_t dead = 0;
  for (std::uint16_t p : panel.state().memory)
    dead += p == 0xDEAD;
  EXPECT_EQ(dead, 0u);
}

INSTANTIATE_TEST_SUITE_P(AllBits, AddressMode,
                         ::testing::Values(0x00, 0x20, 0x40, 0x60, 0x80, 0xA0, 0xC0, 0xE0),
                         [](const auto &info) {
                           char name[8];
                           std::snprintf(name, sizeof name, "m%02X", info.param);
                           return std::string(name);
                         });

TEST_F(PanelModel, MemoryReadIsADummyThenColourBytesTwoAWord)
{
  // Five and six bit colours widen to eight by repeating their top bits: blue 01010 becomes
  // 01010010, or 0x52.
  plant(100, 50, 0x11AA); // bytes 10 34 52
  plant(101, 50, 0xFFE0); // bytes FF FF 00
  window(100, 50, 101, 50);
  panel.write_command(0x2E00);
  const std::uint16_t dummy = panel.read_data();
  (void)dummy;
  EXPECT_EQ(panel.read_data(), 0x1034);
  // Pixels are packed without padding, so this word holds the blue of the first pixel and the red
  // of the second.
  EXPECT_EQ(panel.read_data(), 0x52FF);
  EXPECT_EQ(panel.read_data(), 0xFF00);
  EXPECT_EQ(panel.read_data(), 0x1034); // past the window end the walk starts over
  EXPECT_EQ(panel.unknown_count(), 0u);
  EXPECT_EQ(panel.pixel(100, 50), 0x11AA);
}

TEST_F(PanelModel, MemoryReadFollowsTheAddressMode)
{
  param(0x3600, 0x60);
  const Spot s = physical(0x60, 700, 100);
  plant(s.x, s.y, 0xF800);
  window(700, 100, 700, 100);
  panel.write_command(0x2E00);
  panel.read_data();
  EXPECT_EQ(panel.read_data(), 0xFF00);
  // Only the high byte is this pixel's blue; the low byte already belongs to the next pixel of the
  // walk.
  EXPECT_EQ(panel.read_data() >> 8, 0x00);
}

TEST_F(PanelModel, IdRegisterAnswersTheConfiguredWord)
{
  panel.write_command(0xDA00);
  EXPECT_EQ(panel.read_data(), Nt35510::kDefaultId);
  // Changed between two reads of the same panel, so the new word must show at the next ID command
  // without a reset.
  panel.set_id_word(0x5510);
  panel.write_command(0xDA00);
  EXPECT_EQ(panel.read_data(), 0x5510);
  EXPECT_EQ(panel.unknown_count(), 0u);
}

TEST_F(PanelModel, PageRegistersAreKeptPerPage)
{
  page(1);
  EXPECT_EQ(panel.state().page, 1);
  param(0xB000, 0x0D);
  param(0xD133, 0xC1);
  page(0);
  EXPECT_EQ(panel.state().page, 0);
  param(0xB000, 0x08);
  param(0x3A00, 0x55);

  EXPECT_EQ(panel.reg(1, 0xB000), std::optional<std::uint8_t>(0x0D));
  EXPECT_EQ(panel.reg(0, 0xB000), std::optional<std::uint8_t>(0x08));
  EXPECT_EQ(panel.reg(1, 0xD133), std::optional<std::uint8_t>(0xC1));
  EXPECT_FALSE(panel.reg(0, 0xD133).has_value());
  // Page -1 stands for registers outside the pages: 0x3A00 is found there although page 0 was
  // selected when it was written.
  EXPECT_EQ(panel.reg(-1, 0x3A00), std::optional<std::uint8_t>(0x55));
  EXPECT_EQ(panel.state().pixel_format, 0x55);
  EXPECT_FALSE(panel.reg(-1, 0xB000).has_value());
  EXPECT_EQ(panel.unknown_count(), 0u);
}

TEST_F(PanelModel, UnknownAccessesAreCountedWithExamples)
{
  param(0xB000, 0x01);      // manufacturer register before any page is selected
  param(0x2000, 0x01);      // no such register
  panel.write_data(0x0034); // still addressed at 0x2000
  panel.write_command(0x1100);
  panel.write_data(0x4321); // a command without parameters
  panel.read_data();        // no read command
  // One for each bad access above: two register writes, the stray second data word, the parameter
  // to 0x1100 and the read.
  EXPECT_EQ(panel.unknown_count(), 5u);
  EXPECT_FALSE(panel.reg(0, 0xB000).has_value());
  EXPECT_FALSE(panel.reg(1, 0xB000).has_value());
  ASSERT_EQ(panel.unknown_examples().size(), 5u);
  EXPECT_NE(panel.unknown_examples()[0].find("0xB000"), std::string::npos) << panel.unknown_examples()[0];
  EXPECT_NE(panel.unknown_examples()[3].find("0x4321"), std::string::npos) << panel.unknown_examples()[3];

  // A wrong key selects no page.
  const std::uint8_t key[] = {0x55, 0xAA, 0x52, 0x09, 0x01};
  for (int i = 0; i < 5; ++i)
    param(std::uint16_t(0xF000 + i), key[i]);
  EXPECT_EQ(panel.state().page, -1);
  // The five key writes add one to the count, not five.
  EXPECT_EQ(panel.unknown_count(), 6u);

  // A parameter with a high byte is noted.
  param(0x3A00, 0x0155);
  EXPECT_EQ(panel.unknown_count(), 7u);

  // The count goes on; the examples stop at their limit.
  for (int i = 0; i < 20; ++i)
    panel.read_data();
  EXPECT_EQ(panel.unknown_count(), 27u);
  EXPECT_EQ(panel.unknown_examples().size(), Nt35510::kKeptExamples);
}

TEST_F(PanelModel, ResetLineClearsRegistersAndStateKeepsMemory)
{
  page(1);
  param(0xB600, 0x34);
  param(0x3600, 0x60);
  param(0x3A00, 0x55);
  window(1, 2, 3, 4);
  wake();
  ASSERT_TRUE(panel.displaying());
  plant(5, 6, 0xABCD);

  // False holds the panel in reset; true releases it.
  panel.set_reset_line(false);
  EXPECT_TRUE(panel.state().in_reset);
  EXPECT_FALSE(panel.displaying());
  panel.write_command(0x1100); // ignored while held in reset
  const std::uint64_t during = panel.unknown_count();
  // The ignored command is still counted as an unknown access.
  EXPECT_EQ(during, 1u);

  panel.set_reset_line(true);
  const Nt35510::State &s = panel.state();
  EXPECT_FALSE(s.in_reset);
  EXPECT_FALSE(panel.displaying());
  EXPECT_TRUE(s.sleeping);
  EXPECT_FALSE(s.display_on);
  EXPECT_EQ(s.address_mode, 0);
  EXPECT_EQ(s.pixel_format, 0x66);
  EXPECT_EQ(s.page, -1);
  EXPECT_FALSE(panel.reg(1, 0xB600).has_value());
  EXPECT_FALSE(panel.reg(-1, 0x3600).has_value());
  // The default window again: the last column 479 is 0x01DF and the last row 799 is 0x031F.
  EXPECT_EQ((s.column_bytes), (std::array<std::uint8_t, 4>{0x00, 0x00, 0x01, 0xDF}));
  EXPECT_EQ((s.row_bytes), (std::array<std::uint8_t, 4>{0x00, 0x00, 0x03, 0x1F}));
  EXPECT_EQ(panel.pixel(5, 6), 0xABCD);

  // It wakes again only through sleep out and display on.
  wake();
  EXPECT_TRUE(panel.displaying());
  EXPECT_EQ(panel.unknown_count(), during);
}

TEST_F(PanelModel, DisplayingNeedsSleepOutAndDisplayOn)
{
  EXPECT_FALSE(panel.displaying());
  // Display on comes before sleep out here, the reverse of wake(): either order lights the panel,
  // and neither command does so alone.
  panel.write_command(0x2900);
  EXPECT_FALSE(panel.displaying());
  panel.write_command(0x1100);
  EXPECT_TRUE(panel.displaying());
  panel.write_command(0x2800);
  EXPECT_FALSE(panel.displaying());
}

TEST_F(PanelModel, LastChangeMovesOnlyWhenTheGlassChanges)
{
  // A one-pixel window makes both data words below hit the same pixel: the first leaves it at 0,
  // the second changes it.
  window(0, 0, 0, 0);
  clock.advance(100);
  panel.write_command(0x2C00);
  panel.write_data(0x0000); // same as the memory holds
  EXPECT_EQ(panel.last_change(), 0u);
  panel.write_data(0x0001);
  // A changed pixel moves the time even though the panel is still asleep and dark.
  EXPECT_EQ(panel.last_change(), 100u);

  clock.advance(100);
  panel.write_command(0x1100); // still dark: the display is off
  param(0x3600, 0x60);         // changes only later writes
  panel.write_command(0xDA00);
  panel.read_data();
  EXPECT_EQ(panel.last_change(), 100u);

  clock.advance(100);
  panel.write_command(0x2900);
  // Sleep ended at 200, so display on at 300 is the step that lights the panel.
  EXPECT_EQ(panel.last_change(), 300u);
  clock.advance(100);
  panel.write_command(0x2900); // already on
  EXPECT_EQ(panel.last_change(), 300u);

  clock.advance(100);
  panel.set_reset_line(false);
  // Reset darkens a lit panel, which counts as a change; the release at 600 finds it dark and
  // leaves it dark.
  EXPECT_EQ(panel.last_change(), 500u);
  clock.advance(100);
  panel.set_reset_line(true); // nothing shows either way
  EXPECT_EQ(panel.last_change(), 500u);
}

} // namespace

// The data access of Thumb instructions from the registers before them: the encodings the
// engine uses to find a faulting instruction in its block and to apply the alignment
// checks, each against the address and width the manual gives.
#include <gtest/gtest.h>

#include "sim/engine/thumb_access.h"

namespace {

using Kind = sim::ThumbAccess::Kind;

struct Case
{
  const char *text;
  std::uint16_t hw1, hw2;
  Kind kind;
  std::uint32_t address, bytes;
  bool multiple;
  int writeback;
  std::uint32_t writeback_value;
};

// R0 = 0x100, R1 = 0x200, R2 = 3, SP = 0x2000FF00; the instruction at 0x08000102.
constexpr Case kCases[] = {
    {"ldr r3, [r1, #8]", 0x688B, 0, Kind::Load, 0x208, 4, false, -1, 0},
    {"strh r3, [r0, r2]", 0x5283, 0, Kind::Store, 0x103, 2, false, -1, 0},
    {"ldr r3, [pc, #4] (literal)", 0x4B01, 0, Kind::Load, 0x08000108, 4, false, -1, 0},
    {"push {r4, r5, lr}", 0xB530, 0, Kind::Store, 0x2000FEF4, 12, true, 13, 0x2000FEF4},
    {"pop {r4, pc}", 0xBD10, 0, Kind::Load, 0x2000FF00, 8, true, 13, 0x2000FF08},
    {"ldmia r1!, {r3, r4}", 0xC918, 0, Kind::Load, 0x200, 8, true, 1, 0x208},
    {"ldr.w r3, [r1, #0x123]", 0xF8D1, 0x3123, Kind::Load, 0x323, 4, false, -1, 0},
    {"str.w r3, [r1], #-4", 0xF841, 0x3904, Kind::Store, 0x200, 4, false, 1, 0x1FC},
    {"ldrb.w r3, [r0, r2, lsl #1]", 0xF810, 0x3012, Kind::Load, 0x106, 1, false, -1, 0},
    {"ldrd r2, r3, [r0, #-8]!", 0xE970, 0x2302, Kind::Load, 0xF8, 8, true, 0, 0xF8},
    {"stmdb sp!, {r4-r7}", 0xE92D, 0x00F0, Kind::Store, 0x2000FEF0, 16, true, 13, 0x2000FEF0},
    {"ldrex r3, [r1]", 0xE851, 0x3F00, Kind::Load, 0x200, 4, false, -1, 0},
    {"tbh [pc, r2, lsl #1]", 0xE8DF, 0xF012, Kind::Load, 0x0800010C, 2, false, -1, 0},
    {"vldr s0, [r1, #-16]", 0xED11, 0x0A04, Kind::Load, 0x1F0, 4, false, -1, 0},
    {"vpush {s16-s17}", 0xED2D, 0x8A02, Kind::Store, 0x2000FEF8, 8, true, 13, 0x2000FEF8},
    {"adds r0, #1 (none)", 0x3001, 0, Kind::None, 0, 0, false, -1, 0},
};

TEST(ThumbAccess, EachEncodingGivesAddressWidthWriteback)
{
  std::uint32_t regs[16] = {0x100, 0x200, 3};
  regs[13] = 0x2000FF00;
  regs[15] = 0x08000102;
  for (const Case &c : kCases) {
    const sim::ThumbAccess a = sim::decode_access(c.hw1, c.hw2, regs);
    EXPECT_EQ(a.kind, c.kind) << c.text;
    if (c.kind == Kind::None)
      continue;
    EXPECT_EQ(a.address, c.address) << c.text;
    EXPECT_EQ(a.bytes, c.bytes) << c.text;
    EXPECT_EQ(a.multiple, c.multiple) << c.text;
    EXPECT_EQ(a.writeback, c.writeback) << c.text;
    if (c.writeback >= 0) {
      EXPECT_EQ(a.writeback_value, c.writeback_value) << c.text;
    }
    EXPECT_EQ(a.length, (c.hw1 >> 11) >= 0x1D ? 4U : 2U) << c.text;
  }
}

TEST(ThumbAccess, TheDivisorOfSdivAndUdiv)
{
  EXPECT_EQ(sim::divisor_register(0xFB91, 0xF0F2), 2);  // sdiv r0, r1, r2
  EXPECT_EQ(sim::divisor_register(0xFBB3, 0xF4F5), 5);  // udiv r4, r3, r5
  EXPECT_EQ(sim::divisor_register(0xFB01, 0xF002), -1); // mul
}

} // namespace

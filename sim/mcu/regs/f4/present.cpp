// The STM32F407's blocks that are present without a model (RM0090): their registers read
// and write as plain words, every access counted.
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/blocks.h"
#include "sim/mcu/regs/common/present.h"
#include "sim/mcu/regs/f4/f4.h"

namespace sim::regs::f4 {
namespace {

// Describes peripherals that have no behaviour of their own here as register tables, and registers
// a block for each with the simulator. A table row gives a register's name, its offset in the
// block, its reset value and the mask of bits a write can change. add_present_blocks pairs the
// tables, some local and some from the shared layouts, with a base address and a clock code. The
// helper present turns each set into a PresentBlock, while the two CAN controllers go through
// make_can.
constexpr std::uint32_t ahb1(unsigned bit) { return (0x30U << 8) | bit; } // AHB1ENR
// The code packs the enable register's RCC offset above the bit number, so ahb2(7) is 0x3407. A
// bit number above 31 names no bit, and one above 255 would spill into the offset.
constexpr std::uint32_t ahb2(unsigned bit) { return (0x34U << 8) | bit; } // AHB2ENR
constexpr std::uint32_t apb1(unsigned bit) { return (0x40U << 8) | bit; } // APB1ENR
constexpr std::uint32_t apb2(unsigned bit) { return (0x44U << 8) | bit; } // APB2ENR
// Used as a full write mask and, in rows such as MACA0LR, also as the reset value.
constexpr std::uint32_t kAll = 0xFFFFFFFF;

// The mask of 0 on JDR1..4 and DR leaves the conversion results at 0, whatever is written to them.
constexpr PlainReg kAdc[] = {
    {"SR", 0x00, 0, 0x3F},          {"CR1", 0x04, 0, 0x07C0FFFF},
    {"CR2", 0x08, 0, 0x7F7F0F03},   {"SMPR1", 0x0C, 0, 0x07FFFFFF},
    {"SMPR2", 0x10, 0, 0x3FFFFFFF}, {"JOFR1", 0x14, 0, 0xFFF},
    {"JOFR2", 0x18, 0, 0xFFF},      {"JOFR3", 0x1C, 0, 0xFFF},
    {"JOFR4", 0x20, 0, 0xFFF},      {"HTR", 0x24, 0xFFF, 0xFFF},
    {"LTR", 0x28, 0, 0xFFF},        {"SQR1", 0x2C, 0, 0x00FFFFFF},
    {"SQR2", 0x30, 0, 0x3FFFFFFF},  {"SQR3", 0x34, 0, 0x3FFFFFFF},
    {"JSQR", 0x38, 0, 0x003FFFFF},  {"JDR1", 0x3C, 0, 0},
    {"JDR2", 0x40, 0, 0},           {"JDR3", 0x44, 0, 0},
    {"JDR4", 0x48, 0, 0},           {"DR", 0x4C, 0, 0},
};
constexpr PlainReg kAdcCommon[] = {{"CSR", 0x00, 0, 0}, {"CCR", 0x04, 0, 0x00C3EF1F}, {"CDR", 0x08, 0, 0}};
// SR's mask 0x60 covers bits 5 and 6 only, so the data-ready flag in bit 0 stays at its reset
// value 0, as does DR.
constexpr PlainReg kRng[] = {{"CR", 0x0, 0, 0xC}, {"SR", 0x4, 0, 0x60}, {"DR", 0x8, 0, 0}};
// ICR keeps nothing written to it, and has no flags to clear: RIS and MIS reset to 0 with a mask
// of 0.
constexpr PlainReg kDcmi[] = {
    {"CR", 0x00, 0, 0x7FFF},         {"SR", 0x04, 0, 0},      {"RIS", 0x08, 0, 0},
    {"IER", 0x0C, 0, 0x1F},          {"MIS", 0x10, 0, 0},     {"ICR", 0x14, 0, 0},
    {"ESCR", 0x18, 0, kAll},         {"ESUR", 0x1C, 0, kAll}, {"CWSTRT", 0x20, 0, 0x1FFF3FFF},
    {"CWSIZE", 0x24, 0, 0x3FFF3FFF}, {"DR", 0x28, 0, 0},
};
// Offsets run up to 0x1054, so the block needs a size well above the default 0x400. MACA0HR resets
// to 0x8000FFFF with the mask 0xFFFF, which leaves its bit 31 outside the writable part.
constexpr PlainReg kEth[] = {
    {"MACCR", 0x0000, 0x8000, kAll},
    {"MACFFR", 0x0004, 0, kAll},
    {"MACHTHR", 0x0008, 0, kAll},
    {"MACHTLR", 0x000C, 0, kAll},
    {"MACMIIAR", 0x0010, 0, kAll},
    {"MACMIIDR", 0x0014, 0, kAll},
    {"MACFCR", 0x0018, 0, kAll},
    {"MACVLANTR", 0x001C, 0, kAll},
    {"MACRWUFFR", 0x0028, 0, kAll},
    {"MACPMTCSR", 0x002C, 0, kAll},
    {"MACDBGR", 0x0034, 0, 0},
    {"MACSR", 0x0038, 0, 0},
    {"MACIMR", 0x003C, 0, kAll},
    {"MACA0HR", 0x0040, 0x8000FFFF, 0xFFFF},
    {"MACA0LR", 0x0044, kAll, kAll},
    {"MACA1HR", 0x0048, 0xFFFF, kAll},
    {"MACA1LR", 0x004C, kAll, kAll},
    {"MACA2HR", 0x0050, 0xFFFF, kAll},
    {"MACA2LR", 0x0054, kAll, kAll},
    {"MACA3HR", 0x0058, 0xFFFF, kAll},
    {"MACA3LR", 0x005C, kAll, kAll},
    {"MMCCR", 0x0100, 0, kAll},
    {"MMCRIR", 0x0104, 0, 0},
    {"MMCTIR", 0x0108, 0, 0},
    {"MMCRIMR", 0x010C, 0, kAll},
    {"MMCTIMR", 0x0110, 0, kAll},
    {"PTPTSCR", 0x0700, 0x2000, kAll},
    {"PTPSSIR", 0x0704, 0, kAll},
    {"PTPTSHR", 0x0708, 0, 0},
    {"PTPTSLR", 0x070C, 0, 0},
    {"DMABMR", 0x1000, 0x00020101, kAll},
    {"DMATPDR", 0x1004, 0, kAll},
    {"DMARPDR", 0x1008, 0, kAll},
    {"DMARDLAR", 0x100C, 0, kAll},
    {"DMATDLAR", 0x1010, 0, kAll},
    {"DMASR", 0x1014, 0, 0},
    {"DMAOMR", 0x1018, 0, kAll},
    {"DMAIER", 0x101C, 0, kAll},
    {"DMAMFBOCR", 0x1020, 0, 0},
    {"DMARSWTR", 0x1024, 0, kAll},
    {"DMACHTDR", 0x1048, 0, 0},
    {"DMACHRDR", 0x104C, 0, 0},
    {"DMACHTBAR", 0x1050, 0, 0},
    {"DMACHRBAR", 0x1054, 0, 0},
};
// The USB OTG cores: the global, host and device registers that set-up code touches first.
constexpr PlainReg kOtg[] = {
    {"GOTGCTL", 0x000, 0x00000800, kAll},
    {"GOTGINT", 0x004, 0, kAll},
    {"GAHBCFG", 0x008, 0, kAll},
    {"GUSBCFG", 0x00C, 0x00000A00, kAll},
    {"GRSTCTL", 0x010, 0x80000000, 0x7FF},
    {"GINTSTS", 0x014, 0x04000020, kAll},
    {"GINTMSK", 0x018, 0, kAll},
    {"GRXSTSR", 0x01C, 0, 0},
    {"GRXSTSP", 0x020, 0, 0},
    {"GRXFSIZ", 0x024, 0x200, 0xFFFF},
    {"DIEPTXF0", 0x028, 0x02000200, kAll},
    {"HNPTXSTS", 0x02C, 0x00080200, 0},
    {"GCCFG", 0x038, 0, kAll},
    {"CID", 0x03C, 0x00001200, kAll},
    {"HPTXFSIZ", 0x100, 0x02000600, kAll},
    {"DIEPTXF1", 0x104, 0x02000400, kAll},
    {"DIEPTXF2", 0x108, 0x02000400, kAll},
    {"DIEPTXF3", 0x10C, 0x02000400, kAll},
    {"HCFG", 0x400, 0, kAll},
    {"HFIR", 0x404, 0xEA60, 0xFFFF},
    {"HPRT", 0x440, 0, kAll},
    {"DCFG", 0x800, 0x02200000, kAll},
    {"DCTL", 0x804, 0, kAll},
    {"DSTS", 0x808, 0x10, 0},
    {"DIEPMSK", 0x810, 0, kAll},
    {"DOEPMSK", 0x814, 0, kAll},
    {"DAINT", 0x818, 0, 0},
    {"DAINTMSK", 0x81C, 0, kAll},
    {"PCGCCTL", 0xE00, 0, kAll},
};

// The array behind `parts` lives only until the caller's full expression ends, so nothing may
// refer to it afterwards. The names passed here are literals and the local tables are static, so
// those outlast the call.
std::unique_ptr<Block> present(Mcu &mcu, std::string_view name, std::uint32_t base, std::uint32_t clock,
                               std::initializer_list<PlainPart> parts, std::uint32_t size = 0x400)
{
  // PresentBlock takes size before clock, the reverse of this helper's order. Both are 32-bit
  // integers, so swapping them would still compile.
  return std::make_unique<PresentBlock>(mcu, name, base, size, clock, parts);
}

} // namespace

// Appends to `out`, which takes ownership of each block and keeps the entries it already had.
void add_present_blocks(Mcu &mcu, Blocks &out)
{
  using namespace layout;
  // APB1
  out.push_back(present(mcu, "TIM12", 0x40001800, apb1(6), {{kTwoChannelTimer}}));
  out.push_back(present(mcu, "TIM13", 0x40001C00, apb1(7), {{kOneChannelTimer}}));
  out.push_back(present(mcu, "TIM14", 0x40002000, apb1(8), {{kOneChannelTimer}}));
  // The I2S extension blocks have no enable bits of their own: bits 14 and 15 are those of SPI2
  // and SPI3.
  out.push_back(present(mcu, "I2S2ext", 0x40003400, apb1(14), {{kSpi}}));
  out.push_back(present(mcu, "I2S3ext", 0x40004000, apb1(15), {{kSpi}}));
  out.push_back(present(mcu, "UART4", 0x40004C00, apb1(19), {{kUsart}}));
  out.push_back(present(mcu, "UART5", 0x40005000, apb1(20), {{kUsart}}));
  out.push_back(present(mcu, "I2C1", 0x40005400, apb1(21), {{kI2c}}));
  out.push_back(present(mcu, "I2C2", 0x40005800, apb1(22), {{kI2c}}));
  out.push_back(present(mcu, "I2C3", 0x40005C00, apb1(23), {{kI2c}}));
  // The last argument gives CAN1 all 28 filter banks.
  out.push_back(make_can(mcu, "CAN1", 0x40006400, apb1(25), 28));
  out.push_back(make_can(mcu, "CAN2", 0x40006800, apb1(26), 0)); // its filters are CAN1's
  out.push_back(present(mcu, "DAC", 0x40007400, apb1(29), {{kDac}}));
  // APB2
  out.push_back(present(mcu, "TIM1", 0x40010000, apb2(0), {{kAdvancedTimer}}));
  out.push_back(present(mcu, "TIM8", 0x40010400, apb2(1), {{kAdvancedTimer}}));
  out.push_back(present(mcu, "USART6", 0x40011400, apb2(5), {{kUsart}}));
  // The ADC blocks lie 0x100 apart, so the default size of 0x400 would make ADC1 run over ADC2,
  // ADC3 and the common registers.
  out.push_back(present(mcu, "ADC1", 0x40012000, apb2(8), {{kAdc}}, 0x100));
  out.push_back(present(mcu, "ADC2", 0x40012100, apb2(9), {{kAdc}}, 0x100));
  out.push_back(present(mcu, "ADC3", 0x40012200, apb2(10), {{kAdc}}, 0x100));
  // Offsets in kAdcCommon count from 0x40012300, which puts CCR at 0x40012304. The clock code is
  // ADC1's, so enabling ADC2 or ADC3 alone does not set it.
  out.push_back(present(mcu, "ADC", 0x40012300, apb2(8), {{kAdcCommon}}, 0x100)); // the common registers
  out.push_back(present(mcu, "SDIO", 0x40012C00, apb2(11), {{kSdio}}));
  out.push_back(present(mcu, "TIM9", 0x40014000, apb2(16), {{kTwoChannelTimer}}));
  out.push_back(present(mcu, "TIM10", 0x40014400, apb2(17), {{kOneChannelTimer}}));
  out.push_back(present(mcu, "TIM11", 0x40014800, apb2(18), {{kOneChannelTimer}}));
  // AHB1, AHB2
  out.push_back(present(mcu, "ETH", 0x40028000, ahb1(25), {{kEth}}, 0x1400));
  // Both OTG cores share one table but sit on different buses. The size 0x40000 makes this one
  // span 0x40040000..0x4007FFFF; the default would cut off the device registers from 0x800 on.
  out.push_back(present(mcu, "OTG_HS", 0x40040000, ahb1(29), {{kOtg}}, 0x40000));
  out.push_back(present(mcu, "OTG_FS", 0x50000000, ahb2(7), {{kOtg}}, 0x40000));
  out.push_back(present(mcu, "DCMI", 0x50050000, ahb2(0), {{kDcmi}}));
  out.push_back(present(mcu, "RNG", 0x50060800, ahb2(6), {{kRng}}));
}

} // namespace sim::regs::f4

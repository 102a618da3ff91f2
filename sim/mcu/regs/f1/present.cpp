// The STM32F103's blocks that are present without a model (RM0008, high density): their
// registers read and write as plain words, every access counted.
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/blocks.h"
#include "sim/mcu/regs/common/present.h"
#include "sim/mcu/regs/f1/f1.h"

namespace sim::regs::f1 {
namespace {

// Builds the F103 peripherals that answer as plain registers. The tables give each register's
// name, offset, reset value and writable bits; present() joins them to a base address and a clock
// enable, and add_present_blocks() appends the finished blocks to the caller's list, which then
// owns them. CAN1 alone comes from a maker of its own. A clock enable travels as one number, the
// RCC register's offset from bit 8 up and the bit's position below: apb2(9) is 0x1809.
constexpr std::uint32_t ahb(unsigned bit) { return (0x14U << 8) | bit; }  // AHBENR
constexpr std::uint32_t apb2(unsigned bit) { return (0x18U << 8) | bit; } // APB2ENR
constexpr std::uint32_t apb1(unsigned bit) { return (0x1CU << 8) | bit; } // APB1ENR

// Shared by ADC1, ADC2 and ADC3. The data registers JDR1..JDR4 and DR have a writable mask of 0,
// so firmware cannot change them.
constexpr PlainReg kAdc[] = {
    {"SR", 0x00, 0, 0x1F},          {"CR1", 0x04, 0, 0x00CFFFFF},
    {"CR2", 0x08, 0, 0x00FEF90F},   {"SMPR1", 0x0C, 0, 0x00FFFFFF},
    {"SMPR2", 0x10, 0, 0x3FFFFFFF}, {"JOFR1", 0x14, 0, 0xFFF},
    {"JOFR2", 0x18, 0, 0xFFF},      {"JOFR3", 0x1C, 0, 0xFFF},
    {"JOFR4", 0x20, 0, 0xFFF},      {"HTR", 0x24, 0xFFF, 0xFFF},
    {"LTR", 0x28, 0, 0xFFF},        {"SQR1", 0x2C, 0, 0x00FFFFFF},
    {"SQR2", 0x30, 0, 0x3FFFFFFF},  {"SQR3", 0x34, 0, 0x3FFFFFFF},
    {"JSQR", 0x38, 0, 0x003FFFFF},  {"JDR1", 0x3C, 0, 0},
    {"JDR2", 0x40, 0, 0},           {"JDR3", 0x44, 0, 0},
    {"JDR4", 0x48, 0, 0},           {"DR", 0x4C, 0, 0},
};
// EP0R..EP7R name no reset value or mask and take PlainReg's defaults. Nothing is listed between
// 0x1C and CNTR at 0x40.
constexpr PlainReg kUsb[] = {
    {"EP0R", 0x00},
    {"EP1R", 0x04},
    {"EP2R", 0x08},
    {"EP3R", 0x0C},
    {"EP4R", 0x10},
    {"EP5R", 0x14},
    {"EP6R", 0x18},
    {"EP7R", 0x1C},
    {"CNTR", 0x40, 0x0003, 0xBF1F},
    {"ISTR", 0x44, 0, 0x7F00},
    {"FNR", 0x48, 0, 0},
    {"DADDR", 0x4C, 0, 0x00FF},
    {"BTABLE", 0x50, 0, 0xFFF8},
};

// The default size of 0x400 matches the spacing of neighbours on the bus: ADC1 from 0x40012400
// ends just where ADC2 begins, at 0x40012800.
std::unique_ptr<Block> present(Mcu &mcu, std::string_view name, std::uint32_t base, std::uint32_t clock,
                               std::initializer_list<PlainPart> parts, std::uint32_t size = 0x400)
{
  return std::make_unique<PresentBlock>(mcu, name, base, size, clock, parts);
}

} // namespace

void add_present_blocks(Mcu &mcu, Blocks &out)
{
  using namespace layout;
  // APB1
  out.push_back(present(mcu, "UART4", 0x40004C00, apb1(19), {{kUsart}}));
  out.push_back(present(mcu, "UART5", 0x40005000, apb1(20), {{kUsart}}));
  out.push_back(present(mcu, "I2C1", 0x40005400, apb1(21), {{kI2c}}));
  out.push_back(present(mcu, "I2C2", 0x40005800, apb1(22), {{kI2c}}));
  out.push_back(present(mcu, "USB", 0x40005C00, apb1(23), {{kUsb}}));
  out.push_back(make_can(mcu, "CAN1", 0x40006400, apb1(25), 14));
  out.push_back(present(mcu, "DAC", 0x40007400, apb1(29), {{kDac}}));
  // APB2
  out.push_back(present(mcu, "ADC1", 0x40012400, apb2(9), {{kAdc}}));
  out.push_back(present(mcu, "ADC2", 0x40012800, apb2(10), {{kAdc}}));
  out.push_back(present(mcu, "TIM1", 0x40012C00, apb2(11), {{kAdvancedTimer}}));
  out.push_back(present(mcu, "TIM8", 0x40013400, apb2(13), {{kAdvancedTimer}}));
  // ADC3's enable is bit 15, not next to bits 9 and 10 of the other two: TIM1, SPI1, TIM8 and
  // USART1 take 11 to 14.
  out.push_back(present(mcu, "ADC3", 0x40013C00, apb2(15), {{kAdc}}));
  // AHB
  out.push_back(present(mcu, "SDIO", 0x40018000, ahb(10), {{kSdio}}));
}

} // namespace sim::regs::f1

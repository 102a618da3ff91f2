/* Host implementation of the platform: the firmware runs against a simulated board.
   Peripheral instances are identities that the simulated microcontroller looks up;
   the core intrinsics, the counter access and the bus window call into it. */
#ifndef PLATFORM_HOST_IMPL_H
#define PLATFORM_HOST_IMPL_H

#define PLATFORM_HOST 1

#ifdef __cplusplus
extern "C" {
#endif

struct GPIO_TypeDef
{
  uint8_t index; /* 0 = port A .. 7 = port H */
};
struct TIM_TypeDef
{
  uint8_t index;
};
struct USART_TypeDef
{
  uint8_t index; /* 1 = USART1 .. 3 = USART3 */
};
struct FSMC_NORSRAM_TypeDef
{
  uint8_t index;
};
struct FSMC_NORSRAM_EXTENDED_TypeDef
{
  uint8_t index;
};

extern const struct GPIO_TypeDef host_gpio_port[8];
extern const struct TIM_TypeDef host_tim6;
extern const struct USART_TypeDef host_usart[4];
extern const struct FSMC_NORSRAM_TypeDef host_fsmc_norsram;
extern const struct FSMC_NORSRAM_EXTENDED_TypeDef host_fsmc_norsram_ext;

#define GPIOA ((GPIO_TypeDef *)&host_gpio_port[0])
#define GPIOB ((GPIO_TypeDef *)&host_gpio_port[1])
#define GPIOC ((GPIO_TypeDef *)&host_gpio_port[2])
#define GPIOD ((GPIO_TypeDef *)&host_gpio_port[3])
#define GPIOE ((GPIO_TypeDef *)&host_gpio_port[4])
#define GPIOF ((GPIO_TypeDef *)&host_gpio_port[5])
#define GPIOG ((GPIO_TypeDef *)&host_gpio_port[6])
#if defined(PLATFORM_F4)
#define GPIOH ((GPIO_TypeDef *)&host_gpio_port[7])
#endif
#define TIM6 ((TIM_TypeDef *)&host_tim6)
#define USART1 ((USART_TypeDef *)&host_usart[1])
#define USART3 ((USART_TypeDef *)&host_usart[3])
#define FSMC_NORSRAM_DEVICE ((FSMC_NORSRAM_TypeDef *)&host_fsmc_norsram)
#define FSMC_NORSRAM_EXTENDED_DEVICE ((FSMC_NORSRAM_EXTENDED_TypeDef *)&host_fsmc_norsram_ext)

void host_rcc_enable(uint32_t enable_code);
#define PLATFORM_RCC_ENABLE(en) host_rcc_enable(en)

void host_tim_set_counter(TIM_TypeDef *tim, uint32_t value);
uint32_t host_tim_get_counter(TIM_TypeDef *tim);
#define __HAL_TIM_SET_COUNTER(h, v) host_tim_set_counter((h)->Instance, (v))
#define __HAL_TIM_GET_COUNTER(h) host_tim_get_counter((h)->Instance)

void __disable_irq(void);
void __enable_irq(void);
uint32_t __get_PRIMASK(void);
void __set_FAULTMASK(uint32_t faultMask);
uint32_t __get_FAULTMASK(void);
void __NOP(void);
#if defined(__cplusplus)
[[noreturn]]
#endif
void NVIC_SystemReset(void);
#if defined(__cplusplus)
[[noreturn]]
#endif
void platform_park(const char *where);

SCB_Type *host_scb(void);
#define SCB (host_scb())
#if defined(PLATFORM_F1)
AFIO_TypeDef *host_afio(void);
#define AFIO (host_afio())
#else
PWR_TypeDef *host_pwr(void);
#define PWR (host_pwr())
#endif

/* Bus window accesses; `tag` is bits 16..1 of the byte address, so bit 15 is A15. */
void host_fsmc_store(uint16_t tag, uint16_t value);
uint16_t host_fsmc_load(uint16_t tag);

#ifdef __cplusplus
}

#include "sim/mcu/mcu.h"

/* The bus of the attached board, for the stores inline below (nullptr: none attached). */
extern sim::Fsmc *host_bus;

/* One 16-bit location of the external-memory window: a store or load on it becomes one
   access on the simulated bus, in program order. The store is inline, as the streamed
   pixels of a screen are most of the firmware's work. */
class HostBusWord
{
public:
  constexpr explicit HostBusWord(uint16_t tag) : tag_(tag) {}
  HostBusWord(const HostBusWord &) = delete;
  void operator=(uint16_t value) const
  {
    if (host_bus != nullptr)
      host_bus->store(tag_, value);
    else
      host_fsmc_store(tag_, value); /* reports the missing board */
  }
  operator uint16_t() const { return host_fsmc_load(tag_); }

private:
  uint16_t tag_;
};

/* The window: a register structure of two bus words (register select low, then high)
   at `Base`, constant-initialised so that it is part of the firmware's image. Constant,
   so that the compiler knows each word's tag at every store (A15 folds into the code). */
template <typename T, uint32_t Base> struct HostFsmcWindow
{
  /* Only region 4 of bank 1 (chip select NE4) is wired on the boards. */
  static_assert((Base & 0xFC000000U) == 0x6C000000U, "the window must lie in FSMC region 4");
  static_assert((Base & 1U) == 0U, "16-bit bus: the window must be word aligned");
  static inline const T value = {HostBusWord(uint16_t(Base >> 1)), HostBusWord(uint16_t((Base >> 1) + 1))};
};

#define FSMC_U16 HostBusWord
#define FSMC_WINDOW(type, base) (&HostFsmcWindow<type, (base)>::value)
#endif

#endif

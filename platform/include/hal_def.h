/* Common definitions of the platform API: result codes, locks, qualifiers. */
#ifndef PLATFORM_HAL_DEF_H
#define PLATFORM_HAL_DEF_H

#include <stddef.h>
#include <stdint.h>

#if !defined(PLATFORM_F1) && !defined(PLATFORM_F4)
#error "define PLATFORM_F1 or PLATFORM_F4 for the family the firmware is built for"
#endif
#if defined(PLATFORM_F1) && defined(PLATFORM_F4)
#error "PLATFORM_F1 and PLATFORM_F4 are exclusive"
#endif

#ifndef __IO
#define __IO volatile
#endif

/* HAL_OK is the only zero, so a plain non-zero test catches error, busy and timeout alike. */
typedef enum
{
  HAL_OK = 0x00U,
  HAL_ERROR = 0x01U,
  HAL_BUSY = 0x02U,
  HAL_TIMEOUT = 0x03U
} HAL_StatusTypeDef;

typedef enum
{
  HAL_UNLOCKED = 0x00U,
  HAL_LOCKED = 0x01U
} HAL_LockTypeDef;

/* SET works out as !0 = 1, so a flag can stand directly as a condition. */
typedef enum
{
  RESET = 0U,
  SET = !RESET
} FlagStatus;

#define HAL_MAX_DELAY 0xFFFFFFFFU

#define UNUSED(x) ((void)(x))

#endif

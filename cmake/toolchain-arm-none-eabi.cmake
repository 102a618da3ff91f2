# Cross toolchain for the chip images: Debian's arm-none-eabi GCC, binutils and
# newlib (packages gcc-arm-none-eabi, binutils-arm-none-eabi, libnewlib-arm-none-eabi).
# The processor options are set per image in cmake/chip.cmake.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(PANELDEMO_CROSS_PREFIX arm-none-eabi- CACHE STRING "prefix of the cross tools")
find_program(CMAKE_C_COMPILER ${PANELDEMO_CROSS_PREFIX}gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER ${PANELDEMO_CROSS_PREFIX}g++ REQUIRED)
find_program(CMAKE_ASM_COMPILER ${PANELDEMO_CROSS_PREFIX}gcc)
find_program(CMAKE_OBJCOPY ${PANELDEMO_CROSS_PREFIX}objcopy REQUIRED)
find_program(CMAKE_OBJDUMP ${PANELDEMO_CROSS_PREFIX}objdump REQUIRED)
find_program(CMAKE_SIZE ${PANELDEMO_CROSS_PREFIX}size REQUIRED)
find_program(CMAKE_NM ${PANELDEMO_CROSS_PREFIX}nm REQUIRED)
find_program(CMAKE_READELF ${PANELDEMO_CROSS_PREFIX}readelf REQUIRED)

# The compiler checks only compile: there is no start-up code to link a test program with.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The chip images: paneldemo_<board>.elf/.bin/.hex/.map for each board in
# PANELDEMO_CHIP_BOARDS, built from the same application and board source lists as the
# host build, on the platform in platform/chip.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

set(PANELDEMO_CHIP_BOARDS ${PANELDEMO_BOARDS} CACHE STRING "the boards whose images this tree builds")

option(PANELDEMO_WERROR "treat warnings as errors" OFF)
set(PANELDEMO_CHIP_WARNINGS -Wall -Wextra)
if(PANELDEMO_WERROR)
  list(APPEND PANELDEMO_CHIP_WARNINGS -Werror)
endif()

# Per family: processor options, the platform's family sources, the linker script, the
# chip's memories in bytes (flash, SRAM, core-coupled RAM).
set(PANELDEMO_CHIP_F1_CPU -mcpu=cortex-m3 -mthumb -mfloat-abi=soft)
set(PANELDEMO_CHIP_F4_CPU -mcpu=cortex-m4 -mthumb -mfpu=fpv4-sp-d16 -mfloat-abi=hard)
set(PANELDEMO_CHIP_F1_SCRIPT ${PROJECT_SOURCE_DIR}/platform/chip/f1/stm32f103ze.ld)
set(PANELDEMO_CHIP_F4_SCRIPT ${PROJECT_SOURCE_DIR}/platform/chip/f4/stm32f407ze.ld)
set(PANELDEMO_CHIP_F1_MEMORY 524288 65536 0)
set(PANELDEMO_CHIP_F4_MEMORY 524288 131072 65536)
set(PANELDEMO_CHIP_F1_NAME STM32F103ZE)
set(PANELDEMO_CHIP_F4_NAME STM32F407ZE)

set(PANELDEMO_CHIP_COMMON_SOURCES
    ${PROJECT_SOURCE_DIR}/platform/chip/common/src/startup.cpp
    ${PROJECT_SOURCE_DIR}/platform/chip/common/src/core.cpp
    ${PROJECT_SOURCE_DIR}/platform/chip/common/src/peripherals.cpp
    ${PROJECT_SOURCE_DIR}/platform/chip/common/src/format.cpp
    ${PROJECT_SOURCE_DIR}/platform/chip/common/src/console.cpp
    ${PROJECT_SOURCE_DIR}/platform/chip/common/src/runtime.cpp
    ${PROJECT_SOURCE_DIR}/platform/chip/common/src/rcc.cpp
    ${PROJECT_SOURCE_DIR}/platform/chip/common/src/gpio.cpp)

set(PANELDEMO_CHIP_COMPILE_OPTIONS
    -ffunction-sections -fdata-sections -ffp-contract=off
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>
    -g)

foreach(board ${PANELDEMO_CHIP_BOARDS})
  if(NOT DEFINED PANELDEMO_${board}_FAMILY)
    message(FATAL_ERROR "unknown board '${board}' in PANELDEMO_CHIP_BOARDS")
  endif()
  set(family ${PANELDEMO_${board}_FAMILY})
  string(TOLOWER ${family} fam)
  set(target paneldemo_${board})
  set(script ${PANELDEMO_CHIP_${family}_SCRIPT})

  add_executable(${target}
      ${PANELDEMO_CORE_SOURCES}
      ${PANELDEMO_${board}_SOURCES}
      ${PANELDEMO_CHIP_COMMON_SOURCES}
      ${PROJECT_SOURCE_DIR}/platform/chip/${fam}/src/vectors.cpp
      ${PROJECT_SOURCE_DIR}/platform/chip/${fam}/src/rcc.cpp
      ${PROJECT_SOURCE_DIR}/platform/chip/${fam}/src/gpio.cpp)
  set_target_properties(${target} PROPERTIES SUFFIX .elf
      # No C++ library is linked (none is installed): link with the C driver.
      LINKER_LANGUAGE C)
  target_compile_definitions(${target} PRIVATE PLATFORM_${family})
  target_include_directories(${target} PRIVATE
      ${PROJECT_SOURCE_DIR}/Core/Inc
      ${PROJECT_SOURCE_DIR}/boards/${board}
      ${PROJECT_SOURCE_DIR}/platform/include
      ${PROJECT_SOURCE_DIR}/platform/common
      ${PROJECT_SOURCE_DIR}/platform/chip/common/include
      ${PROJECT_SOURCE_DIR}/platform/chip/${fam}/include)
  target_compile_options(${target} PRIVATE
      ${PANELDEMO_CHIP_${family}_CPU} ${PANELDEMO_CHIP_COMPILE_OPTIONS} ${PANELDEMO_CHIP_WARNINGS})
  target_link_options(${target} PRIVATE
      ${PANELDEMO_CHIP_${family}_CPU}
      --specs=nano.specs -nostartfiles
      "LINKER:-L,${PROJECT_SOURCE_DIR}/platform/chip/common"
      "LINKER:-T,${script}"
      "LINKER:--gc-sections"
      "LINKER:-Map=$<TARGET_FILE_DIR:${target}>/${target}.map"
      "LINKER:--cref"
      "LINKER:--build-id"
      "LINKER:--print-memory-usage"
      "LINKER:--no-warn-rwx-segments")
  # The application's square roots come from the C library's mathematics.
  target_link_libraries(${target} PRIVATE m)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
      ${script} ${PROJECT_SOURCE_DIR}/platform/chip/common/sections.ld)

  list(GET PANELDEMO_CHIP_${family}_MEMORY 0 flash_bytes)
  list(GET PANELDEMO_CHIP_${family}_MEMORY 1 ram_bytes)
  list(GET PANELDEMO_CHIP_${family}_MEMORY 2 ccm_bytes)
  add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${target}> $<TARGET_FILE_DIR:${target}>/${target}.bin
      COMMAND ${CMAKE_OBJCOPY} -O ihex $<TARGET_FILE:${target}> $<TARGET_FILE_DIR:${target}>/${target}.hex
      COMMAND sh ${PROJECT_SOURCE_DIR}/platform/chip/size_report.sh
              ${CMAKE_READELF} ${CMAKE_NM} $<TARGET_FILE:${target}>
              ${PANELDEMO_CHIP_${family}_NAME} ${flash_bytes} ${ram_bytes} ${ccm_bytes}
      BYPRODUCTS ${CMAKE_CURRENT_BINARY_DIR}/${target}.bin ${CMAKE_CURRENT_BINARY_DIR}/${target}.hex
                 ${CMAKE_CURRENT_BINARY_DIR}/${target}.map
      VERBATIM)
endforeach()

# Small images of the core's behaviour, for the host tests of the image engine.
add_subdirectory(tests/images)

# Checks of the built images with the toolchain's own tools.
include(CTest)
if(BUILD_TESTING)
  add_subdirectory(tests/chip)
endif()

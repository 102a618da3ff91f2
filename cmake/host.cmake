# Host build: the firmware of each board runs on a simulated board, for the simulator,
# the tests and the benchmarks.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

set(PANELDEMO_WARNINGS -Wall -Wextra)
option(PANELDEMO_WERROR "treat warnings as errors" OFF)
if(PANELDEMO_WERROR)
  list(APPEND PANELDEMO_WARNINGS -Werror)
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)

# Simulation core: virtual time, device models, recording and output.
include(cmake/sim_sources.cmake)

add_library(sim_core STATIC
    ${PANELDEMO_SIM_CLOCK_DEVICE_SOURCES}
    sim/core/trace_writer.cpp
    sim/core/deflate_runs.cpp
    sim/core/png_writer.cpp
    ${PANELDEMO_SIM_STYLUS_SOURCES})
target_include_directories(sim_core PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(sim_core PRIVATE ${PANELDEMO_WARNINGS})
find_package(ZLIB REQUIRED)
target_link_libraries(sim_core PUBLIC PkgConfig::LIBPNG ZLIB::ZLIB)

# The simulated microcontroller (family-neutral), driven by the host platform.
add_library(sim_mcu STATIC ${PANELDEMO_SIM_MCU_SOURCES})
target_include_directories(sim_mcu PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(sim_mcu PRIVATE ${PANELDEMO_WARNINGS})
target_link_libraries(sim_mcu PUBLIC sim_core)

# Waveform files of the board's wires, and a reader of them for the tests.
add_library(sim_waves STATIC sim/waves/vcd_writer.cpp sim/waves/vcd_reader.cpp)
target_include_directories(sim_waves PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(sim_waves PRIVATE ${PANELDEMO_WARNINGS})
target_link_libraries(sim_waves PUBLIC sim_mcu)

# The live window of a board (SDL2).
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
add_library(sim_view STATIC sim/view/glass_window.cpp sim/view/live_view.cpp)
target_include_directories(sim_view PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(sim_view PRIVATE ${PANELDEMO_WARNINGS})
target_link_libraries(sim_view PUBLIC sim_board PkgConfig::SDL2)

# The board: microcontroller, panel and wiring, running the linked firmware.
add_library(sim_board STATIC ${PANELDEMO_SIM_BOARD_SOURCES})
target_include_directories(sim_board PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(sim_board PRIVATE ${PANELDEMO_WARNINGS})
target_link_libraries(sim_board PUBLIC sim_mcu)

# The platform API on the host, per family (the set-up records differ).
foreach(family F1 F4)
  add_library(platform_host_${family} STATIC ${PANELDEMO_HOST_PLATFORM_SOURCES})
  target_compile_definitions(platform_host_${family} PUBLIC PLATFORM_${family})
  target_include_directories(platform_host_${family} PUBLIC
      ${PROJECT_SOURCE_DIR}/platform/include
      ${PROJECT_SOURCE_DIR}/platform/common
      ${PROJECT_SOURCE_DIR}/platform/host/include)
  target_include_directories(platform_host_${family} PRIVATE ${PROJECT_SOURCE_DIR}/platform/host/src)
  target_compile_options(platform_host_${family} PRIVATE ${PANELDEMO_WARNINGS})
  target_link_libraries(platform_host_${family} PUBLIC sim_mcu)
endforeach()

# The firmware of each board, exactly its sources, as objects: all of them are linked,
# as in the chip image. Settings that only the host needs:
#  - main is renamed, since the program around it has its own;
#  - printf and fputc are renamed, so that the firmware's console never mixes with the
#    program's own output (printf still leaves through the firmware's fputc);
#  - no fused multiply-add, as in the chip images.
foreach(board ${PANELDEMO_BOARDS})
  set(family ${PANELDEMO_${board}_FAMILY})
  add_library(paneldemo_${board} OBJECT ${PANELDEMO_CORE_SOURCES} ${PANELDEMO_${board}_SOURCES})
  target_include_directories(paneldemo_${board} PUBLIC
      ${PROJECT_SOURCE_DIR}/Core/Inc
      ${PROJECT_SOURCE_DIR}/boards/${board})
  target_compile_definitions(paneldemo_${board} PRIVATE
      main=pd_firmware_main printf=pd_host_printf fputc=pd_host_fputc)
  target_compile_options(paneldemo_${board} PRIVATE
      ${PANELDEMO_WARNINGS} -U_FORTIFY_SOURCE -ffp-contract=off)
  target_link_libraries(paneldemo_${board} PUBLIC platform_host_${family})
  set_target_properties(paneldemo_${board} PROPERTIES CXX_STANDARD 17)

  set(FIRMWARE_OBJECTS "paneldemo_${board}.dir/")
  configure_file(cmake/firmware_globals.ld.in ${CMAKE_BINARY_DIR}/firmware_globals_${board}.ld @ONLY)
  set_property(TARGET paneldemo_${board} PROPERTY
      PANELDEMO_GLOBALS_SCRIPT ${CMAKE_BINARY_DIR}/firmware_globals_${board}.ld)
endforeach()

# The native engine: runs the firmware linked into the program.
add_library(sim_board_native STATIC sim/board/native_engine.cpp)
target_compile_options(sim_board_native PRIVATE ${PANELDEMO_WARNINGS})
target_link_libraries(sim_board_native PUBLIC sim_board)

# The image engine: a chip image on the emulated core (Unicorn 2).
pkg_check_modules(UNICORN REQUIRED IMPORTED_TARGET unicorn)
add_library(sim_engine STATIC
    sim/engine/elf_image.cpp
    sim/engine/cortex_m.cpp
    sim/engine/core_watchdog.cpp
    sim/engine/semihosting.cpp
    sim/engine/system_control.cpp
    sim/engine/mpu.cpp
    sim/engine/image_engine.cpp
    sim/engine/image_engine_blocks.cpp
    sim/engine/image_engine_exceptions.cpp
    sim/engine/image_engine_idle.cpp
    sim/engine/image_engine_map.cpp
    sim/engine/image_engine_dma.cpp
    sim/engine/image_engine_debug.cpp
    sim/engine/image_engine_mpu.cpp
    sim/engine/thumb_access.cpp
    sim/engine/instruction_timing.cpp
    sim/engine/dwt.cpp
    sim/engine/image_engine_dwt.cpp)
target_compile_options(sim_engine PRIVATE ${PANELDEMO_WARNINGS})
target_link_libraries(sim_engine PUBLIC sim_board sim_debug PkgConfig::UNICORN)

# Links a host program with the firmware of `board` and the simulated board around it.
function(paneldemo_link_board target board)
  target_link_libraries(${target} PRIVATE sim_board_native sim_waves paneldemo_${board})
  target_link_options(${target} PRIVATE "LINKER:-T,${CMAKE_BINARY_DIR}/firmware_globals_${board}.ld")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_BINARY_DIR}/firmware_globals_${board}.ld)
endfunction()

add_subdirectory(sim/debug)
add_subdirectory(sim/app)

include(CTest)
if(BUILD_TESTING)
  add_subdirectory(tests)
endif()

option(PANELDEMO_BENCHMARKS "build the benchmarks" ON)
if(PANELDEMO_BENCHMARKS)
  add_subdirectory(bench)
endif()

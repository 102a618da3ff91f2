# Sources of the simulation shared by the host build and the web build, so that a new
# file reaches both.
set(PANELDEMO_SIM_CLOCK_DEVICE_SOURCES
    ${PROJECT_SOURCE_DIR}/sim/core/virtual_clock.cpp
    ${PROJECT_SOURCE_DIR}/sim/devices/nt35510.cpp
    ${PROJECT_SOURCE_DIR}/sim/devices/touch_controller.cpp
    ${PROJECT_SOURCE_DIR}/sim/devices/touch_layer.cpp)
# Scenarios, the runner of stylus actions, the virtual user and its look at the glass.
set(PANELDEMO_SIM_STYLUS_SOURCES
    ${PROJECT_SOURCE_DIR}/sim/app/stylus/input_file.cpp
    ${PROJECT_SOURCE_DIR}/sim/app/stylus/scenario.cpp
    ${PROJECT_SOURCE_DIR}/sim/app/stylus/screen_names.cpp
    ${PROJECT_SOURCE_DIR}/sim/app/stylus/screen_watch.cpp
    ${PROJECT_SOURCE_DIR}/sim/app/stylus/stylus_runner.cpp
    ${PROJECT_SOURCE_DIR}/sim/app/stylus/virtual_user.cpp)
# The simulated microcontroller and its peripheral registers.
file(GLOB PANELDEMO_SIM_REGS_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/sim/mcu/regs/*.cpp
    ${PROJECT_SOURCE_DIR}/sim/mcu/regs/*/*.cpp)
set(PANELDEMO_SIM_MCU_SOURCES
    ${PROJECT_SOURCE_DIR}/sim/mcu/mcu.cpp
    ${PROJECT_SOURCE_DIR}/sim/mcu/clock_tree.cpp
    ${PROJECT_SOURCE_DIR}/sim/mcu/systick.cpp
    ${PROJECT_SOURCE_DIR}/sim/mcu/gpio_bank.cpp
    ${PROJECT_SOURCE_DIR}/sim/mcu/fsmc.cpp
    ${PROJECT_SOURCE_DIR}/sim/mcu/basic_timer.cpp
    ${PROJECT_SOURCE_DIR}/sim/mcu/usart.cpp
    ${PROJECT_SOURCE_DIR}/sim/mcu/interrupt_lines.cpp
    ${PROJECT_SOURCE_DIR}/sim/mcu/flash_controller.cpp
    ${PROJECT_SOURCE_DIR}/sim/mcu/exti.cpp
    ${PROJECT_SOURCE_DIR}/sim/mcu/clock_rules.cpp
    ${PANELDEMO_SIM_REGS_SOURCES})
# The board: microcontroller, panel and wiring, and the glass camera.
set(PANELDEMO_SIM_BOARD_SOURCES
    ${PROJECT_SOURCE_DIR}/sim/board/board.cpp
    ${PROJECT_SOURCE_DIR}/sim/board/glass_camera.cpp)
# The platform API on the host (built once per family).
set(PANELDEMO_HOST_PLATFORM_SOURCES
    ${PROJECT_SOURCE_DIR}/platform/host/src/hal_host.cpp
    ${PROJECT_SOURCE_DIR}/platform/host/src/host_startup.cpp
    ${PROJECT_SOURCE_DIR}/platform/host/src/host_setup_faults.cpp)

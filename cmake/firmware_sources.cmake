# The firmware's own sources: the application in Core, and one board directory per
# deliverable. The same lists feed the host build and the chip images.
set(PANELDEMO_CORE_SOURCES
    ${PROJECT_SOURCE_DIR}/Core/Src/lcd.cpp
    ${PROJECT_SOURCE_DIR}/Core/Src/gui.cpp
    ${PROJECT_SOURCE_DIR}/Core/Src/font.cpp
    ${PROJECT_SOURCE_DIR}/Core/Src/pic.cpp
    ${PROJECT_SOURCE_DIR}/Core/Src/touch.cpp
    ${PROJECT_SOURCE_DIR}/Core/Src/test.cpp)

set(PANELDEMO_f103_SOURCES
    ${PROJECT_SOURCE_DIR}/boards/f103/main.cpp
    ${PROJECT_SOURCE_DIR}/boards/f103/gpio.cpp
    ${PROJECT_SOURCE_DIR}/boards/f103/fsmc.cpp
    ${PROJECT_SOURCE_DIR}/boards/f103/tim.cpp
    ${PROJECT_SOURCE_DIR}/boards/f103/usart.cpp
    ${PROJECT_SOURCE_DIR}/boards/f103/stm32f1xx_hal_msp.cpp
    ${PROJECT_SOURCE_DIR}/boards/f103/stm32f1xx_it.cpp
    ${PROJECT_SOURCE_DIR}/boards/f103/system_stm32f1xx.cpp)
set(PANELDEMO_f103_FAMILY F1)

set(PANELDEMO_f407_SOURCES
    ${PROJECT_SOURCE_DIR}/boards/f407/main.cpp
    ${PROJECT_SOURCE_DIR}/boards/f407/gpio.cpp
    ${PROJECT_SOURCE_DIR}/boards/f407/fsmc.cpp
    ${PROJECT_SOURCE_DIR}/boards/f407/tim.cpp
    ${PROJECT_SOURCE_DIR}/boards/f407/usart.cpp
    ${PROJECT_SOURCE_DIR}/boards/f407/stm32f4xx_hal_msp.cpp
    ${PROJECT_SOURCE_DIR}/boards/f407/stm32f4xx_it.cpp
    ${PROJECT_SOURCE_DIR}/boards/f407/system_stm32f4xx.cpp)
set(PANELDEMO_f407_FAMILY F4)

set(PANELDEMO_BOARDS f103 f407)

# Web build (emscripten): the native build of each board's firmware with the simulated
# board around it, as a WebAssembly module for the page in web/. Only what the page needs:
# no pictures (the canvas makes them), no window, no emulated core, no tests.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()

# Runs of the firmware end by C++ exceptions thrown through its frames (see
# sim/core/run_control.h): catching them is on everywhere.
set(PANELDEMO_WEB_EXCEPTIONS -sDISABLE_EXCEPTION_CATCHING=0)
set(PANELDEMO_WARNINGS -Wall -Wextra -Werror)

include(cmake/sim_sources.cmake)
add_library(web_sim STATIC
    ${PANELDEMO_SIM_CLOCK_DEVICE_SOURCES}
    ${PANELDEMO_SIM_MCU_SOURCES}
    ${PANELDEMO_SIM_BOARD_SOURCES}
    sim/board/native_engine.cpp
    ${PANELDEMO_SIM_STYLUS_SOURCES})
target_include_directories(web_sim PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(web_sim PRIVATE ${PANELDEMO_WARNINGS} ${PANELDEMO_WEB_EXCEPTIONS})

# The board in the page, whichever firmware is linked.
add_library(web_session STATIC web/web_session.cpp)
target_compile_options(web_session PRIVATE ${PANELDEMO_WARNINGS} ${PANELDEMO_WEB_EXCEPTIONS})
target_link_libraries(web_session PUBLIC web_sim)

set(site ${CMAKE_BINARY_DIR}/site)
foreach(board ${PANELDEMO_BOARDS})
  set(family ${PANELDEMO_${board}_FAMILY})
  add_library(web_platform_${board} STATIC ${PANELDEMO_HOST_PLATFORM_SOURCES})
  target_compile_definitions(web_platform_${board} PUBLIC PLATFORM_${family})
  target_include_directories(web_platform_${board} PUBLIC
      ${PROJECT_SOURCE_DIR}/platform/include
      ${PROJECT_SOURCE_DIR}/platform/common
      ${PROJECT_SOURCE_DIR}/platform/host/include)
  target_include_directories(web_platform_${board} PRIVATE ${PROJECT_SOURCE_DIR}/platform/host/src)
  # The firmware's globals lie between two markers (web/firmware_bounds.cpp).
  target_compile_definitions(web_platform_${board} PRIVATE
      __start_pdfw_data=pd_web_data_begin __stop_pdfw_data=pd_web_data_end
      __start_pdfw_bss=pd_web_bss_begin __stop_pdfw_bss=pd_web_bss_end)
  target_compile_options(web_platform_${board} PRIVATE ${PANELDEMO_WARNINGS} ${PANELDEMO_WEB_EXCEPTIONS})
  target_link_libraries(web_platform_${board} PUBLIC web_sim)

  add_library(web_firmware_${board} OBJECT ${PANELDEMO_CORE_SOURCES} ${PANELDEMO_${board}_SOURCES})
  target_include_directories(web_firmware_${board} PUBLIC
      ${PROJECT_SOURCE_DIR}/Core/Inc
      ${PROJECT_SOURCE_DIR}/boards/${board})
  target_compile_definitions(web_firmware_${board} PRIVATE
      main=pd_firmware_main printf=pd_host_printf fputc=pd_host_fputc)
  target_compile_options(web_firmware_${board} PRIVATE
      ${PANELDEMO_WARNINGS} ${PANELDEMO_WEB_EXCEPTIONS} -ffp-contract=off)
  target_link_libraries(web_firmware_${board} PUBLIC web_platform_${board})
  set_target_properties(web_firmware_${board} PROPERTIES CXX_STANDARD 17)

  # The markers' objects come first and last among the firmware's, so that the linker,
  # which keeps the objects' order, lays the firmware's globals out between them; the
  # link map is checked for that at each link (scripts/web_link.sh).
  add_library(web_bounds_begin_${board} OBJECT web/firmware_bounds.cpp)
  target_compile_definitions(web_bounds_begin_${board} PRIVATE PD_WEB_BOUND=begin)
  add_library(web_bounds_end_${board} OBJECT web/firmware_bounds.cpp)
  target_compile_definitions(web_bounds_end_${board} PRIVATE PD_WEB_BOUND=end)

  add_executable(paneldemo-web-${board}
      $<TARGET_OBJECTS:web_bounds_begin_${board}>
      $<TARGET_OBJECTS:web_firmware_${board}>
      $<TARGET_OBJECTS:web_bounds_end_${board}>
      web/web_board.cpp)
  target_compile_options(paneldemo-web-${board} PRIVATE ${PANELDEMO_WARNINGS} ${PANELDEMO_WEB_EXCEPTIONS})
  target_link_libraries(paneldemo-web-${board} PRIVATE web_session web_platform_${board})
  set_target_properties(paneldemo-web-${board} PROPERTIES
      OUTPUT_NAME paneldemo-${board} RUNTIME_OUTPUT_DIRECTORY ${site} SUFFIX .js)
  target_link_options(paneldemo-web-${board} PRIVATE
      ${PANELDEMO_WEB_EXCEPTIONS}
      -sASYNCIFY -sASYNCIFY_IMPORTS=["pd_web_yield"] -sASYNCIFY_STACK_SIZE=65536
      -sMODULARIZE=1 -sEXPORT_NAME=createPaneldemo_${board} -sENVIRONMENT=web
      -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432 -sFILESYSTEM=0
      -sEXPORTED_RUNTIME_METHODS=["HEAPU8","UTF8ToString"]
      --js-library ${PROJECT_SOURCE_DIR}/web/yield.js
      -Wl,--no-merge-data-segments)
  set_property(TARGET paneldemo-web-${board} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/web/yield.js)
  set_property(TARGET paneldemo-web-${board} PROPERTY RULE_LAUNCH_LINK
      "sh ${PROJECT_SOURCE_DIR}/scripts/web_link.sh ${CMAKE_BINARY_DIR}/paneldemo-${board}.map web_firmware_${board}")
endforeach()

# The page itself: its files copied beside the modules.
set(PANELDEMO_WEB_PAGE index.html page.css page.js board.js)
foreach(f ${PANELDEMO_WEB_PAGE})
  add_custom_command(OUTPUT ${site}/${f} COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/web/${f} ${site}/${f}
      DEPENDS ${PROJECT_SOURCE_DIR}/web/${f})
  list(APPEND page_files ${site}/${f})
endforeach()
add_custom_target(web_page ALL DEPENDS ${page_files})

# Shared build settings of qiro's own targets.

set(QIRO_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wformat=2 -Werror)

if(QIRO_SANITIZE STREQUAL "address")
  set(QIRO_SAN_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(QIRO_SANITIZE STREQUAL "thread")
  set(QIRO_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(QIRO_SANITIZE STREQUAL "fuzzer")
  # The fuzz targets' build (fuzz/, clang only): every library is instrumented for libFuzzer
  # and checked by ASan + UBSan; the targets themselves link libFuzzer's driver.
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QIRO_SANITIZE=fuzzer needs clang (CC=clang CXX=clang++)")
  endif()
  set(QIRO_SAN_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                     -fno-sanitize-recover=undefined)
elseif(NOT QIRO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QIRO_SANITIZE must be empty, address, thread or fuzzer")
endif()
if(QIRO_SAN_FLAGS)
  add_compile_options(${QIRO_SAN_FLAGS})
  add_link_options(${QIRO_SAN_FLAGS})
endif()

# qiro_module(NAME SOURCES... [DEPS targets...])
# One static library per module. Headers live beside their sources and are included
# from the repository root ("platform/thread.h", "client/core/http_client.h").
function(qiro_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QIRO_WARNINGS})
  if(M_DEPS)
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  endif()
endfunction()

# qiro_program(NAME SOURCES... [DEPS targets...]): a deliverable program in the program folder.
function(qiro_program name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${M_SOURCES})
  target_compile_options(${name} PRIVATE ${QIRO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${M_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QIRO_DIST_DIR})
  install(TARGETS ${name} RUNTIME DESTINATION .)
endfunction()

# qiro_shared(NAME SOURCES... [DEPS targets...]): a deliverable shared library (no "lib" prefix).
function(qiro_shared name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} SHARED ${M_SOURCES})
  target_compile_options(${name} PRIVATE ${QIRO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${M_DEPS})
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${QIRO_DIST_DIR})
  install(TARGETS ${name} LIBRARY DESTINATION .)
endfunction()

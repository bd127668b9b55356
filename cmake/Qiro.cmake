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

# qiro_shared(NAME SOURCES... [DEPS targets...] [VERSION_SCRIPT file]): a deliverable shared
# library (no "lib" prefix) in the program folder. A version script names the only symbols it
# exports; the library also stays mapped once loaded (-z nodelete), because the static code it
# carries may leave threads and handlers behind.
function(qiro_shared name)
  cmake_parse_arguments(M "" "VERSION_SCRIPT" "SOURCES;DEPS" ${ARGN})
  add_library(${name} SHARED ${M_SOURCES})
  target_compile_options(${name} PRIVATE ${QIRO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${M_DEPS})
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${QIRO_DIST_DIR})
  if(M_VERSION_SCRIPT)
    target_link_options(${name} PRIVATE -Wl,--version-script=${M_VERSION_SCRIPT} -Wl,-z,nodelete)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${M_VERSION_SCRIPT})
  endif()
  install(TARGETS ${name} LIBRARY DESTINATION .)
endfunction()

# qiro_resources(TARGET FUNCTION name RESOURCES "type:number:file" ...)
# Compiles files into TARGET as resources of its binary (platform/resource.h): a generated
# source defines `void name()`, which registers them once; the module calls it before its
# first lookup. Types are numbers (2: bitmap, 10: data) or names ("FLV_PLAYER").
function(qiro_resources target)
  cmake_parse_arguments(R "" "FUNCTION" "RESOURCES" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${R_FUNCTION}.cpp)
  set(files)
  foreach(entry IN LISTS R_RESOURCES)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 2 file)
    list(APPEND files ${file})
  endforeach()
  string(REPLACE ";" "|" entries "${R_RESOURCES}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DFUNCTION=${R_FUNCTION} "-DENTRIES=${entries}"
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedResources.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/EmbedResources.cmake
    COMMENT "Embedding the resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

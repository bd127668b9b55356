# GoogleTest built from source with the same flags as our code (sanitizer builds need it).
if(EXISTS /usr/src/googletest/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  set(QIRO_GTEST GTest::gmock_main GTest::gtest)
  if(NOT TARGET GTest::gtest)
    set(QIRO_GTEST gmock_main gtest)
  endif()
else()
  find_package(GTest REQUIRED)
  set(QIRO_GTEST GTest::gmock_main GTest::gtest)
endif()
include(GoogleTest)

# qiro_use_own_display(TARGET): every test of the executable runs on an X server of its own
# (cmake/with-own-display), so that tests on the display can run side by side.
function(qiro_use_own_display target)
  set_target_properties(${target} PROPERTIES
    CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/with-own-display)
endfunction()

# qiro_test(NAME SOURCES... [DEPS targets...] [LABELS labels...])
# Labels: unit, site (needs the site emulator), gui (needs a display), slow, tsan (also runs in
# the ThreadSanitizer build). Every test of the executable carries the labels.
function(qiro_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${QIRO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${T_DEPS} ${QIRO_GTEST})
  target_compile_definitions(${name} PRIVATE
    QIRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QIRO_BINARY_DIR="${PROJECT_BINARY_DIR}"
    QIRO_DIST_DIR="${QIRO_DIST_DIR}")
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  # Tests are found by scanning the sources (TEST, TEST_F, TEST_P), so that every test carries
  # all of its labels: discovery at run time cannot give a test more than one label here.
  if("gui" IN_LIST T_LABELS)
    qiro_use_own_display(${name})
  endif()
  gtest_add_tests(TARGET ${name} SOURCES ${T_SOURCES} TEST_LIST found)
  set_tests_properties(${found} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 600)
endfunction()

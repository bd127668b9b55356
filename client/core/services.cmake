# Tests of the client's services: unit tests are tests/services/*_test.cpp, tests against the
# site emulator tests/services/*_site_test.cpp (label site). Their sources are in qiro_core.
file(GLOB QIRO_SERVICES_SITE_TESTS CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/tests/services/*_site_test.cpp)
file(GLOB QIRO_SERVICES_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/services/*_test.cpp)
list(REMOVE_ITEM QIRO_SERVICES_TESTS ${QIRO_SERVICES_SITE_TESTS} "")
qiro_test(services_tests SOURCES ${QIRO_SERVICES_TESTS} DEPS qiro_core LABELS unit tsan)
if(QIRO_SERVICES_SITE_TESTS)
  qiro_test(services_site_tests SOURCES ${QIRO_SERVICES_SITE_TESTS}
    DEPS qiro_core qiro_devsite_fixture LABELS site tsan)
endif()

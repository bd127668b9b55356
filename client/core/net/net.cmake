# The network core in qiro_core: the HTTP client, request signing, the login session and FTP
# uploads (client/core/net/*.cpp). Included from client/core/CMakeLists.txt once qiro_core is
# defined. Unit tests are net/tests/*_test.cpp; tests against the site emulator are
# net/tests/*_site_test.cpp (label site).
find_package(PkgConfig REQUIRED)
pkg_check_modules(QIRO_CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(QIRO_JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)

file(GLOB QIRO_CORE_NET_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(qiro_core PRIVATE ${QIRO_CORE_NET_SOURCES})
target_link_libraries(qiro_core PUBLIC PkgConfig::QIRO_CURL PkgConfig::QIRO_JSONCPP)

file(GLOB QIRO_CORE_NET_SITE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/*_site_test.cpp)
file(GLOB QIRO_CORE_NET_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/*_test.cpp)
list(REMOVE_ITEM QIRO_CORE_NET_TESTS ${QIRO_CORE_NET_SITE_TESTS} "")
if(QIRO_CORE_NET_TESTS)
  qiro_test(core_net_tests SOURCES ${QIRO_CORE_NET_TESTS} DEPS qiro_core LABELS unit tsan)
endif()
if(QIRO_CORE_NET_SITE_TESTS)
  qiro_test(core_site_tests SOURCES ${QIRO_CORE_NET_SITE_TESTS}
    DEPS qiro_core qiro_devsite_fixture LABELS site)
endif()

# The network core and its neighbours in qiro_core: the HTTP client, request signing, the login
# session, FTP uploads, the file helpers, machine identity and the site.ini reader.
# Included from client/core/CMakeLists.txt after qiro_core is defined.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QIRO_CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(QIRO_JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)

target_sources(qiro_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../machine_identity.cpp)
target_link_libraries(qiro_core PUBLIC PkgConfig::QIRO_CURL PkgConfig::QIRO_JSONCPP)

qiro_test(core_net_tests SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../tests/machine_identity_test.cpp
  DEPS qiro_core LABELS unit)

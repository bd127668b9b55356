# The client's windows (client/core/ui/*.cpp) as qiro_ui over qiro_core and the window kit, their
# tests, and the qiro program (client/core/app). Included from client/core/CMakeLists.txt once
# qiro_core is defined.
# The window base and the document host are a library of their own: the updater's window
# stands on them without the client's windows.
set(QIRO_UIBASE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/duiwnd.cpp ${CMAKE_CURRENT_LIST_DIR}/custom_browse.cpp)
qiro_module(qiro_uibase SOURCES ${QIRO_UIBASE_SOURCES} DEPS qiro_windowkit)
file(GLOB QIRO_UI_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(REMOVE_ITEM QIRO_UI_SOURCES ${QIRO_UIBASE_SOURCES})
qiro_module(qiro_ui SOURCES ${QIRO_UI_SOURCES} DEPS qiro_core qiro_uibase qiro_windowkit)

# Unit tests are tests/*_test.cpp; tests against the site emulator tests/*_site_test.cpp.
file(GLOB QIRO_UI_SITE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/*_site_test.cpp)
file(GLOB QIRO_UI_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/*_test.cpp)
list(REMOVE_ITEM QIRO_UI_TESTS ${QIRO_UI_SITE_TESTS} "")
qiro_test(ui_tests SOURCES ${QIRO_UI_TESTS} DEPS qiro_ui qiro_windowkit_testing LABELS unit tsan)
add_dependencies(ui_tests skin)
qiro_test(ui_site_tests SOURCES ${QIRO_UI_SITE_TESTS}
  DEPS qiro_ui qiro_windowkit_testing qiro_devsite_fixture LABELS site tsan)
add_dependencies(ui_site_tests skin)

# The client's program, in the program folder. It sits above every module: it makes the task
# lists of client/transfer (defined later, linked all the same).
qiro_program(qiro SOURCES ${CMAKE_CURRENT_LIST_DIR}/../app/main.cpp
  DEPS qiro_ui qiro_transfer qiro_windowkit_gtk)
add_dependencies(qiro skin dist)

# The first instance of the single-instance tests (a process of its own).
add_executable(ui_instance_peer ${CMAKE_CURRENT_LIST_DIR}/tests/instance_peer.cpp)
target_compile_options(ui_instance_peer PRIVATE ${QIRO_WARNINGS})
target_link_libraries(ui_instance_peer PRIVATE qiro_ui)
add_dependencies(ui_tests ui_instance_peer qiro)
target_compile_definitions(ui_tests PRIVATE QIRO_UI_INSTANCE_PEER="$<TARGET_FILE:ui_instance_peer>"
  QIRO_PROGRAM="$<TARGET_FILE:qiro>")

# On a display (scripts/test starts Xvfb): the client's windows, saved as screenshots.
file(GLOB QIRO_UI_GUI_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/gui/*_test.cpp)
qiro_test(ui_gui_tests SOURCES ${QIRO_UI_GUI_TESTS}
  DEPS qiro_ui qiro_windowkit_gtk qiro_windowkit_testing qiro_devsite_fixture LABELS gui)
add_dependencies(ui_gui_tests skin)

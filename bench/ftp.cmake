# bench_ftp: resumable FTP upload against curl -T, both to the site emulator.
add_executable(bench_ftp ${CMAKE_CURRENT_LIST_DIR}/ftp_bench.cpp)
target_compile_options(bench_ftp PRIVATE ${QIRO_WARNINGS})
target_link_libraries(bench_ftp PRIVATE qiro_core qiro_devsite_fixture)

# bench_download: the resumable HTTP download against curl -o, both from the site emulator's
# media host.
add_executable(bench_download ${CMAKE_CURRENT_LIST_DIR}/download_bench.cpp)
target_compile_options(bench_download PRIVATE ${QIRO_WARNINGS})
target_link_libraries(bench_download PRIVATE qiro_transfer qiro_devsite_fixture)

# bench_upload: a whole video upload task against curl -T, both to the site emulator's upload
# hosts.
add_executable(bench_upload ${CMAKE_CURRENT_LIST_DIR}/upload_bench.cpp)
target_compile_options(bench_upload PRIVATE ${QIRO_WARNINGS})
target_link_libraries(bench_upload PRIVATE qiro_transfer qiro_devsite_fixture)

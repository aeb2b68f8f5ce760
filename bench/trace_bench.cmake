# The field trace's cost on the host's thread (bench/trace_bench.sh runs it under Wine).
add_executable(trace_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/trace_bench.cpp)
target_include_directories(trace_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(trace_bench PRIVATE hostrt modules)
target_compile_definitions(trace_bench PRIVATE QOR_DRIVER_FILE="$<TARGET_FILE_NAME:QorBVN>")
find_package(Threads REQUIRED)
target_link_libraries(trace_bench PRIVATE Threads::Threads)
add_dependencies(trace_bench QorBVN trace_front tembrix3_tap)

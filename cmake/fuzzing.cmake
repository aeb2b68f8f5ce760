# libFuzzer targets: clang only (the gcc presets skip them), Linux only.
#
#   qor_fuzz_target(TARGET SOURCE file LINK library... SEEDS folder SEEDS_MADE stamp
#                   TESTS prefix)
#
# builds TARGET with the fuzzer's instrumentation. The caller writes the seed corpus into
# SEEDS with a custom command whose output is SEEDS_MADE. Two tests, Fuzz.<prefix>SeedCorpus
# (every seed once) and Fuzz.<prefix>ShortRun (15 s that add what they find to a corpus of
# the build's own), run it.
set(QOR_FUZZING OFF)
if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(QOR_FUZZING ON)
endif()

function(qor_fuzz_target target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SOURCE;SEEDS;SEEDS_MADE;TESTS" "LINK")
  add_executable(${target} ${arg_SOURCE})
  target_link_libraries(${target} PRIVATE ${arg_LINK})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  add_custom_target(${target}_seeds DEPENDS ${arg_SEEDS_MADE})
  add_dependencies(${target} ${target}_seeds)

  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME Fuzz.${arg_TESTS}SeedCorpus COMMAND ${target} -runs=0 ${arg_SEEDS})
  add_test(NAME Fuzz.${arg_TESTS}ShortRun
           COMMAND ${target} -max_total_time=15 -timeout=10 -print_final_stats=1 ${corpus} ${arg_SEEDS})
endfunction()

# libFuzzer targets. They are built only in a build configured with clang
# and -DTOMELARK_FUZZ=ON, where every library is instrumented for the
# fuzzer and built with AddressSanitizer and UBSan:
#
#   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DTOMELARK_FUZZ=ON
#
# tomelark_add_fuzzer(NAME SOURCES src... [LIBS lib...] [SEEDS dir])
# adds the executable fuzz_NAME (built by the target "fuzzers") and a CTest test of the same name that runs
# it for TOMELARK_FUZZ_SECONDS seconds (label "fuzz"), each input for at most
# 10 seconds, on a copy of the seed
# corpus. The test fails on any crash, leak or failed check in the target.
option(TOMELARK_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
set(TOMELARK_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs under CTest")

if(TOMELARK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TOMELARK_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

function(tomelark_add_fuzzer name)
  if(NOT TOMELARK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(FUZZ "" "SEEDS" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_executable(fuzz_${name} ${FUZZ_SOURCES})
  add_dependencies(fuzzers fuzz_${name})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${name} PRIVATE ${FUZZ_LIBS})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/fuzz_corpus/${name})
  set(seed_args "")
  if(FUZZ_SEEDS)
    set(seed_args ${FUZZ_SEEDS})
  endif()
  add_test(NAME fuzz_${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:fuzz_${name}> -DCORPUS=${corpus}
            "-DSEEDS=${seed_args}" -DSECONDS=${TOMELARK_FUZZ_SECONDS}
            -P ${PROJECT_SOURCE_DIR}/cmake/RunFuzzer.cmake)
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

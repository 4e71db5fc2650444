# Runs one libFuzzer target for SECONDS seconds on CORPUS, first filled
# from the seed folders in SEEDS. Fails when the fuzzer reports a crash,
# or an input that runs longer than 10 seconds.
file(MAKE_DIRECTORY ${CORPUS})
foreach(seed_dir ${SEEDS})
  if(IS_DIRECTORY ${seed_dir})
    file(GLOB seeds ${seed_dir}/*)
    file(COPY ${seeds} DESTINATION ${CORPUS})
  endif()
endforeach()
get_filename_component(artifacts ${CORPUS} DIRECTORY)
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -print_final_stats=1
          -artifact_prefix=${artifacts}/ ${CORPUS}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzzer ${FUZZER} failed with ${rc}; the crashing input is in ${artifacts}")
endif()

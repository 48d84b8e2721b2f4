# Runs one libFuzzer target for a fixed time over a corpus that starts from its seeds.
# -DSEEDS=program that writes the seeds, -DFUZZ=the fuzzer, -DCORPUS=folder, -DSECONDS=n
file(REMOVE_RECURSE "${CORPUS}")
execute_process(COMMAND "${SEEDS}" --write-seeds "${CORPUS}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "could not write the seeds: ${result}")
endif()
execute_process(COMMAND "${FUZZ}" -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048
                        -print_final_stats=1 "${CORPUS}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the fuzzer found a fault (exit status ${result})")
endif()

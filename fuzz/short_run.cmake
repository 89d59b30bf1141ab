# One short run of a fuzz target: RUNS inputs with a fixed seed, starting
# from its corpora (CORPORA, separated by "|"), which are read but never
# written; new inputs and any failing input go to WORK, made afresh. The
# files the target writes go to a scratch folder it makes under WORK/scratch,
# which must be empty again when the run has ended: a target leaves nothing
# behind.
#   cmake -DFUZZER=... -DWORK=... -DRUNS=... -DMAX_LEN=... -DCORPORA=... -P short_run.cmake
string(REPLACE "|" ";" corpora "${CORPORA}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/new ${WORK}/scratch)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env VELTR_FUZZ_SCRATCH=${WORK}/scratch ${FUZZER} -runs=${RUNS} -seed=1 -max_len=${MAX_LEN} -timeout=60 -rss_limit_mb=2048
          -print_final_stats=1 -artifact_prefix=${WORK}/ ${WORK}/new ${corpora}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${result}); the failing input is in ${WORK}")
endif()
file(GLOB left LIST_DIRECTORIES true ${WORK}/scratch/*)
if(left)
  message(FATAL_ERROR "${FUZZER} left ${left} behind")
endif()

# Runs qorhost twice with the same -l log: both runs' lines are there, each with its time.
file(REMOVE ${LOG})
foreach(run 1 2)
  execute_process(COMMAND ${QORHOST} -q -l ${LOG} ${SCENARIO} OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "run ${run} exited ${status}")
  endif()
endforeach()
# Read through a filter: a line with an unbalanced [ would join list elements.
file(STRINGS ${LOG} lines
     REGEX "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\.[0-9][0-9][0-9]Z .*summary verdict PASS$")
list(LENGTH lines verdicts)
if(NOT verdicts EQUAL 2)
  message(FATAL_ERROR "expected two time-stamped verdict lines in ${LOG}, found ${verdicts}")
endif()
file(STRINGS ${LOG} values REGEX "Z .*gates.qsc:[0-9]+ value ")
if(values STREQUAL "")
  message(FATAL_ERROR "no value lines in ${LOG}")
endif()

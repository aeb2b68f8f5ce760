# The trace folder holds at most FILES trace files with anything in them, each of at most
# BYTES bytes, the newest kept (the first file has gone). Under Wine a file deleted just after
# it was closed is at times left behind empty, the name only (the writer tries again with each
# new file): such a file holds none of the bound's bytes and is only reported.
# Usage: cmake -DFOLDER=.. -DFILES=n -DBYTES=n -P check-bound.cmake
file(GLOB kept ${FOLDER}/trace-*.jsonl)
set(count 0)
set(total 0)
foreach(file ${kept})
  file(SIZE ${file} size)
  if(size EQUAL 0)
    message(STATUS "${file}: empty, left behind")
    continue()
  endif()
  if(file MATCHES "trace-000001.jsonl$")
    message(FATAL_ERROR "the oldest file, trace-000001.jsonl, was kept")
  endif()
  if(size GREATER BYTES)
    message(FATAL_ERROR "${file}: ${size} bytes, more than ${BYTES}")
  endif()
  math(EXPR count "${count} + 1")
  math(EXPR total "${total} + ${size}")
  message(STATUS "${file}: ${size} bytes")
endforeach()
if(NOT count EQUAL FILES)
  message(FATAL_ERROR "${count} trace files kept, expected ${FILES}: ${kept}")
endif()

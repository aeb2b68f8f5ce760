# Reads the request table (request_table.h) for the scripts: a plain list written into the
# build folder, "code<TAB>handler<TAB>record<TAB>name<TAB>succeeded<TAB>failed" per line
# (failed empty when the request always succeeds).
include(${CMAKE_SOURCE_DIR}/cmake/table_rows.cmake)
set(QOR_REQUEST_TABLE ${CMAKE_CURRENT_LIST_DIR}/request_table.h)
set(QOR_REQUEST_LIST ${CMAKE_BINARY_DIR}/qor_requests.tsv)

function(qor_write_request_list)
  set(row_pattern "X\\(([0-9]+), ([A-Za-z]+), ([A-Za-z]+), \"([^\"]*)\", (-?[0-9]+), (-?[0-9]+|kNeverFails)\\)")
  qor_table_rows(${QOR_REQUEST_TABLE} "${row_pattern}" rows)
  set(text "")
  foreach(row ${rows})
    string(REGEX MATCH "${row_pattern}" row "${row}")
    set(failed ${CMAKE_MATCH_6})
    if(failed STREQUAL "kNeverFails")
      set(failed "")
    endif()
    string(APPEND text "${CMAKE_MATCH_1}\t${CMAKE_MATCH_2}\t${CMAKE_MATCH_3}\t${CMAKE_MATCH_4}\t${CMAKE_MATCH_5}\t${failed}\n")
  endforeach()
  file(WRITE ${QOR_REQUEST_LIST}.new "${text}")
  configure_file(${QOR_REQUEST_LIST}.new ${QOR_REQUEST_LIST} COPYONLY)
endfunction()

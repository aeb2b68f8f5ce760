# Reads the X(...) lines of a C++ table (an X-macro list such as tembrix3_functions.h) for the
# build: every line that starts with X( must match the row pattern, or the build stops.
#   qor_table_rows(TABLE PATTERN OUT): OUT is the list of matched rows, in table order.
function(qor_table_rows table pattern out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(READ ${table} text)
  string(REGEX MATCHALL "\n +X\\(" starts "${text}")
  string(REGEX MATCHALL "${pattern}" rows "${text}")
  list(LENGTH starts expected)
  list(LENGTH rows found)
  if(found EQUAL 0 OR NOT found EQUAL expected)
    get_filename_component(name ${table} NAME)
    message(FATAL_ERROR "${name}: ${found} of ${expected} table lines readable")
  endif()
  set(${out} ${rows} PARENT_SCOPE)
endfunction()

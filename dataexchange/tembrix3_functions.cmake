# Reads the function table of Tembrix3.dll (tembrix3_functions.h) for the build: the
# module-definition files of the import library and of the simulated library, and a plain
# list for the scripts, all written into the build folder.
include(${CMAKE_SOURCE_DIR}/cmake/table_rows.cmake)
set(TEMBRIX3_FUNCTION_TABLE ${CMAKE_CURRENT_LIST_DIR}/tembrix3_functions.h)
set(TEMBRIX3_FUNCTION_LIST ${CMAKE_BINARY_DIR}/tembrix3_functions.tsv)

# TEMBRIX3_FUNCTIONS: "ordinal;name;bytes" triples, flattened, in table order.
function(tembrix3_read_functions)
  set(row_pattern "X\\(([0-9]+), ([A-Za-z]+), [A-Za-z]+, [A-Za-z0-9_]+, ([0-9]+)\\)")
  qor_table_rows(${TEMBRIX3_FUNCTION_TABLE} "${row_pattern}" rows)
  set(functions "")
  foreach(row ${rows})
    string(REGEX MATCH "${row_pattern}" row "${row}")
    list(APPEND functions ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
  endforeach()
  set(TEMBRIX3_FUNCTIONS ${functions} PARENT_SCOPE)
endfunction()

# Each function as a line of `format`, with <ordinal>, <name> and <bytes> filled in.
function(tembrix3_lines out format)
  tembrix3_read_functions()
  set(text "")
  while(TEMBRIX3_FUNCTIONS)
    list(POP_FRONT TEMBRIX3_FUNCTIONS ordinal name bytes)
    string(REPLACE "<ordinal>" "${ordinal}" line "${format}")
    string(REPLACE "<name>" "${name}" line "${line}")
    string(REPLACE "<bytes>" "${bytes}" line "${line}")
    string(APPEND text "${line}\n")
  endwhile()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The names a header declares with `api` in front (e.g. SIM_API), in `out`: the control
# functions a stand-in exports by name.
function(tembrix3_declared_names out header api)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  file(STRINGS ${header} rows REGEX "^${api} ")
  list(TRANSFORM rows REPLACE "^${api} [^(]*[ *]([A-Za-z0-9_]+)\\(.*" "\\1")
  set(${out} ${rows} PARENT_SCOPE)
endfunction()

# Writes a module-definition file for Tembrix3.dll: every function as name@bytes at its
# ordinal followed by `suffix` (e.g. " NONAME"), then the further arguments, one name a line.
function(tembrix3_write_def output comment suffix)
  tembrix3_lines(functions "<name>@<bytes> @<ordinal>${suffix}")
  set(text "; ${comment}\n; Written by the build from tembrix3_functions.h.\nLIBRARY Tembrix3.dll\nEXPORTS\n")
  string(APPEND text "${functions}")
  foreach(name ${ARGN})
    string(APPEND text "${name}\n")
  endforeach()
  tembrix3_write_if_changed(${output} "${text}")
endfunction()

# The list for scripts and tests: "ordinal<TAB>name<TAB>bytes" per line.
function(tembrix3_write_list)
  tembrix3_lines(text "<ordinal>\t<name>\t<bytes>")
  tembrix3_write_if_changed(${TEMBRIX3_FUNCTION_LIST} "${text}")
endfunction()

# Rewrites a file only when its text changes, so what depends on it is not rebuilt.
function(tembrix3_write_if_changed output text)
  file(WRITE ${output}.new "${text}")
  configure_file(${output}.new ${output} COPYONLY)
endfunction()

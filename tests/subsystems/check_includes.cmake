# Includes point down: no file of gates/ or serial/ includes a header of driver/ but the one
# that declares the host's records.
#   cmake -DSOURCE_DIR=... -P check_includes.cmake
file(GLOB files ${SOURCE_DIR}/gates/* ${SOURCE_DIR}/serial/*)
set(found "")
foreach(file ${files})
  file(STRINGS ${file} lines REGEX "^#include \"driver/")
  foreach(line ${lines})
    if(NOT line STREQUAL "#include \"driver/driver_request.h\"")
      file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
      list(APPEND found "${name}: ${line}")
    endif()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " found)
  message(FATAL_ERROR "includes pointing up into driver/:\n  ${found}")
endif()
message(STATUS "gates/ and serial/ include no header of driver/ but driver_request.h")

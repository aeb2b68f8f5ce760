# Lays out a host folder with the trace's drop-ins installed as TRACE.txt says: the front in
# the driver's place, the real driver and the tap in qortrace/, trace.cfg naming the plant's
# library. Usage: cmake -DHOST=folder -DFRONT=.. -DDRIVER=.. -DTAP=.. -DLIBRARY=..
#                       [-DFILES=n -DFILE_KB=n] -P install-drop-ins.cmake
file(REMOVE_RECURSE ${HOST})
file(MAKE_DIRECTORY ${HOST}/qortrace)
get_filename_component(driver_name ${DRIVER} NAME)
get_filename_component(tap_name ${TAP} NAME)
file(COPY_FILE ${DRIVER} ${HOST}/qortrace/${driver_name})
file(COPY_FILE ${FRONT} ${HOST}/${driver_name})
file(COPY_FILE ${TAP} ${HOST}/qortrace/${tap_name})
set(settings "# written by the trace tests\nlibrary = ${LIBRARY}\n")
if(FILES)
  string(APPEND settings "files = ${FILES}\n")
endif()
if(FILE_KB)
  string(APPEND settings "file_kb = ${FILE_KB}\n")
endif()
file(WRITE ${HOST}/qortrace/trace.cfg "${settings}")

# The field trace's drop-ins in the package's trace/ folder (component Trace): the front in
# the driver's file name at the top of trace/, the recording tap and a commented trace.cfg in
# trace/qortrace/, and TRACE.txt, which says how to install, read, replay and remove them.
if(WIN32)
  set(TRACE_TAP_FILE Tembrix3.dll)
else()
  set(TRACE_TAP_FILE libTembrix3.so)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/TRACE.txt.in ${CMAKE_BINARY_DIR}/package/TRACE.txt @ONLY)
install(TARGETS trace_front
        RUNTIME DESTINATION trace COMPONENT Trace
        LIBRARY DESTINATION trace COMPONENT Trace
        ARCHIVE DESTINATION lib COMPONENT Development EXCLUDE_FROM_ALL)
install(TARGETS tembrix3_tap
        RUNTIME DESTINATION trace/qortrace COMPONENT Trace
        LIBRARY DESTINATION trace/qortrace COMPONENT Trace
        ARCHIVE DESTINATION lib COMPONENT Development EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_BINARY_DIR}/package/TRACE.txt DESTINATION trace COMPONENT Trace)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/package/trace.cfg DESTINATION trace/qortrace COMPONENT Trace)
list(APPEND CPACK_COMPONENTS_ALL Trace)

# The driver's subsystems, each an object library that may use only what it names.
#
#   qor_subsystem(NAME SOURCES file... [USES dependency...] [CHECK_ONLY])
#
# makes qorbvn_NAME from the sources with the driver's compile settings. A dependency is
# another subsystem (by its short name) or a library target (hostrt, dataexchange). Each
# subsystem also gets a link check, qorbvn_NAME_link_check: a shared library of its own
# objects and those of the subsystems it uses, linked with nothing undefined allowed. A
# source that calls into a subsystem it does not use therefore fails the build. CHECK_ONLY
# makes a subsystem that is not part of the driver and is built only when asked for (the
# test that shows the check refusing a call it must refuse).

# Everything the driver links must be resolved: on Windows a DLL always is; on Linux -z defs
# says so. Under clang's sanitizers the runtime joins only the executable, so the sanitizer
# hooks stay undefined in shared objects and the flag cannot be used there.
if(WIN32 OR (QOR_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
  set(QOR_NO_UNDEFINED "")
else()
  set(QOR_NO_UNDEFINED "-Wl,-z,defs")
endif()

function(qor_subsystem name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "CHECK_ONLY" "" "SOURCES;USES")
  set(target qorbvn_${name})
  add_library(${target} OBJECT ${arg_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  qor_warnings(${target})

  # What the link check needs: this subsystem's objects, then those it uses, transitively.
  set(objects $<TARGET_OBJECTS:${target}>)
  set(libraries "")
  foreach(dependency ${arg_USES})
    if(TARGET qorbvn_${dependency})
      target_link_libraries(${target} PUBLIC qorbvn_${dependency})
      get_target_property(more qorbvn_${dependency} QOR_CHECK_OBJECTS)
      get_target_property(more_libraries qorbvn_${dependency} QOR_CHECK_LIBRARIES)
      list(APPEND objects ${more})
      list(APPEND libraries ${more_libraries})
    else()
      target_link_libraries(${target} PUBLIC ${dependency})
      list(APPEND libraries ${dependency})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES objects)
  list(REMOVE_DUPLICATES libraries)
  set_target_properties(${target} PROPERTIES QOR_CHECK_OBJECTS "${objects}"
                        QOR_CHECK_LIBRARIES "${libraries}")
  if(arg_CHECK_ONLY)
    set(exclude EXCLUDE_FROM_ALL)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  else()
    set(exclude "")
    set_property(GLOBAL APPEND PROPERTY QOR_SUBSYSTEM_OBJECTS $<TARGET_OBJECTS:${target}>)
  endif()

  add_library(${target}_link_check SHARED ${exclude} ${objects})
  target_link_libraries(${target}_link_check PRIVATE ${libraries})
  target_link_options(${target}_link_check PRIVATE ${QOR_NO_UNDEFINED})
  set_target_properties(${target}_link_check PROPERTIES
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

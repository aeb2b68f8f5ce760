# Release settings for every binary built: hardening, and builds that give the same bytes for
# the same commit in any folder on any day.
#
# Hardening (not under the sanitizers, which bring their own checks): stack protection and
# _FORTIFY_SOURCE in optimised builds; on Windows the images say they use no structured
# exception handling (NO_SEH, beside the linker's default ASLR and NX) and programs are
# large-address-aware; on Linux relocations are read-only after loading and bound at load.
#
# Reproducible: time stamps come from QOR_SOURCE_DATE_EPOCH, the commit's time (or
# SOURCE_DATE_EPOCH from the environment, which wins); the source and build folders are
# mapped away in everything the compiler writes. The package (cmake/packaging.cmake) takes
# its files' times from the same value.

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(QOR_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  set(QOR_SOURCE_DATE_EPOCH "")
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE QOR_SOURCE_DATE_EPOCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # A new commit changes the time stamps: configure again when HEAD moves.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-path HEAD --symbolic-full-name HEAD
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE git_head
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE "\n" ";" git_head "${git_head}")
    list(LENGTH git_head count)
    if(count EQUAL 2)
      list(GET git_head 0 head_file)
      list(GET git_head 1 branch)
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-path ${branch}
                      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE branch_file
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      foreach(file ${head_file} ${branch_file})
        get_filename_component(file "${file}" ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
        if(EXISTS "${file}")
          set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
        endif()
      endforeach()
    endif()
  endif()
  if(NOT QOR_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(WARNING "Neither a git checkout nor SOURCE_DATE_EPOCH: time stamps are set to 0 (1970).")
    set(QOR_SOURCE_DATE_EPOCH 0)
  endif()
endif()

# The linker writes the PE header's and the export table's time stamps from it.
foreach(lang C CXX)
  set(CMAKE_${lang}_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${QOR_SOURCE_DATE_EPOCH})
endforeach()

# No folder of this machine in the objects: sources are named from the source folder
# (driver/qor_main.cpp), the compiler's working folder and generated files from the build
# folder ("."). The build folder comes last: it may lie inside the source folder, and the
# last map that matches wins.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=>"
                    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=.>")

if(NOT QOR_SANITIZE)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fstack-protector-strong>"
                      "$<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<NOT:$<CONFIG:Debug>>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  # The protector's runtime (libssp) is linked in with the flag.
  add_link_options(-fstack-protector-strong)
  if(WIN32)
    add_link_options(-Wl,--no-seh -Wl,--dynamicbase -Wl,--nxcompat
                     "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-Wl,--large-address-aware>")
  else()
    add_link_options(-Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
  endif()
endif()

# Version information in the Windows binaries (VERSIONINFO, compiled by windres): the file and
# product version, company, product and copyright, from project() and QOR_VENDOR; one template,
# version.rc.in, for every binary that carries it.
set(QOR_PRODUCT ${PROJECT_NAME})
set(QOR_RC_VERSION ${PROJECT_VERSION})
# The numeric form takes each part as a number: 7.04 is 7,4,0,0.
set(QOR_RC_NUMBERS)
foreach(part MAJOR MINOR PATCH TWEAK)
  set(number "${PROJECT_VERSION_${part}}")
  if(number STREQUAL "")
    set(number 0)
  endif()
  math(EXPR number "${number}")
  list(APPEND QOR_RC_NUMBERS ${number})
endforeach()
list(JOIN QOR_RC_NUMBERS "," QOR_RC_NUMBERS)
set(QOR_VERSION_RC_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version.rc.in)

# qor_version_resource(TARGET DESCRIPTION): gives a library or program its version
# information, DESCRIPTION being what Windows shows as the file's description. Nothing on
# other systems.
function(qor_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(QOR_RC_FILE_TYPE VFT_APP)
  else()
    set(QOR_RC_FILE_TYPE VFT_DLL)
  endif()
  set(QOR_RC_DESCRIPTION "${description}")
  # The file's name is known at generation: the template is configured, then generated.
  set(QOR_RC_FILE_NAME "$<TARGET_FILE_NAME:${target}>")
  set(QOR_RC_INTERNAL_NAME "$<TARGET_FILE_BASE_NAME:${target}>")
  set(configured ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc.in)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${QOR_VERSION_RC_TEMPLATE} ${configured} @ONLY)
  file(GENERATE OUTPUT ${generated} INPUT ${configured})
  target_sources(${target} PRIVATE ${generated})
endfunction()

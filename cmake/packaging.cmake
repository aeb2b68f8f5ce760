# The release package: `cmake --build <build> --target package`.
# Windows: a ZIP with QorBVN.dll, its install note, the integrator's guide and SHA256SUMS at
# the top, and the test tools (the qorhost bench, the simulated Tembrix3.dll, the recording
# tap, the stand-in host runtime, the examples and qorhost's guide) in test-tools/, kept
# apart so that nobody installs the simulated library beside the driver.
# Linux: the same layout as a .tar.gz. Beside each, the symbols archive.

set(QOR_TEST_TOOLS_DIR test-tools)
# Every binary the package ships: the driver and the test tools.
set(QOR_SHIPPED_TARGETS QorBVN qorhost hostrt Tembrix3 tembrix3_tap trace_front)
if(WIN32)
  set(QOR_PACKAGE_NAME QorBVN-${PROJECT_VERSION}-win32)
  set(QOR_PACKAGE_FORMAT zip)
else()
  set(QOR_PACKAGE_NAME QorBVN-${PROJECT_VERSION}-linux-i386)
  set(QOR_PACKAGE_FORMAT tar.gz)
endif()
set(QOR_SYMBOLS_ARCHIVE ${QOR_PACKAGE_NAME}-symbols.${QOR_PACKAGE_FORMAT})
if(WIN32)
  set(QOR_DRIVER_FILE QorBVN.dll)
else()
  set(QOR_DRIVER_FILE libqorbvn.so)
endif()

# What INSTALL.txt says about signing: unsigned, unless make_package.py signs the package.
set(QOR_UNSIGNED_NOTE ${CMAKE_CURRENT_LIST_DIR}/package/UNSIGNED-NOTE.txt)
set(QOR_SIGNED_NOTE ${CMAKE_CURRENT_LIST_DIR}/package/SIGNED-NOTE.txt)
file(READ ${QOR_UNSIGNED_NOTE} QOR_SIGNATURE_NOTE)
string(STRIP "${QOR_SIGNATURE_NOTE}" QOR_SIGNATURE_NOTE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QOR_UNSIGNED_NOTE})
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/INSTALL.txt.in ${CMAKE_BINARY_DIR}/package/INSTALL.txt @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/TEST-TOOLS.txt.in ${CMAKE_BINARY_DIR}/package/TEST-TOOLS.txt @ONLY)
# The integrator's guide: every message of the driver, results, statuses, imports, ports,
# checking, upgrade and removal (tests/package checks it against the built driver). Its
# reference tables (gate types, limits, the simulated library's statuses) are qorhost's own,
# printed by the qorhost just built (under the emulator when cross-compiling).
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/GUIDE.txt.in ${CMAKE_BINARY_DIR}/package/GUIDE.configured.txt @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/GUIDE.txt
  COMMAND ${CMAKE_COMMAND} "-DQORHOST=${CMAKE_CROSSCOMPILING_EMULATOR};$<TARGET_FILE:qorhost>"
          -DTEMPLATE=${CMAKE_BINARY_DIR}/package/GUIDE.configured.txt -DOUTPUT=${CMAKE_BINARY_DIR}/package/GUIDE.txt
          -P ${CMAKE_CURRENT_LIST_DIR}/guide_tables.cmake
  DEPENDS qorhost ${CMAKE_BINARY_DIR}/package/GUIDE.configured.txt ${CMAKE_CURRENT_LIST_DIR}/guide_tables.cmake
  COMMENT "The guide's reference tables from qorhost's own"
  VERBATIM)
add_custom_target(qorbvn_guide ALL DEPENDS ${CMAKE_BINARY_DIR}/package/GUIDE.txt)

# The driver.
install(TARGETS QorBVN
        RUNTIME DESTINATION . COMPONENT Driver
        LIBRARY DESTINATION . COMPONENT Driver
        ARCHIVE DESTINATION lib COMPONENT Development EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_BINARY_DIR}/package/INSTALL.txt ${CMAKE_BINARY_DIR}/package/GUIDE.txt
        DESTINATION . COMPONENT Driver)

# The test tools. On Linux qorhost finds the libraries beside it.
if(NOT WIN32)
  set_target_properties(qorhost PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()
install(TARGETS qorhost hostrt Tembrix3
        RUNTIME DESTINATION ${QOR_TEST_TOOLS_DIR} COMPONENT TestTools
        LIBRARY DESTINATION ${QOR_TEST_TOOLS_DIR} COMPONENT TestTools
        ARCHIVE DESTINATION lib COMPONENT Development EXCLUDE_FROM_ALL)
# The recording tap that qorhost puts in front of a plant's own library (--live, --library).
install(TARGETS tembrix3_tap
        RUNTIME DESTINATION ${QOR_TEST_TOOLS_DIR}/tap COMPONENT TestTools
        LIBRARY DESTINATION ${QOR_TEST_TOOLS_DIR}/tap COMPONENT TestTools
        ARCHIVE DESTINATION lib COMPONENT Development EXCLUDE_FROM_ALL)
# qorhost's commands as integrators use them; the developers' notes stay in docs/.
install(FILES ${CMAKE_BINARY_DIR}/package/TEST-TOOLS.txt ${CMAKE_BINARY_DIR}/package/SCENARIOS.txt
        DESTINATION ${QOR_TEST_TOOLS_DIR} COMPONENT TestTools)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${QOR_TEST_TOOLS_DIR}/examples COMPONENT TestTools)

include(${CMAKE_CURRENT_LIST_DIR}/trace_packaging.cmake)
# The archives: cmake/package/make_package.py strips the binaries into a symbols archive beside
# the package, signs them when a key is given, adds SHA256SUMS and archives it all with the
# commit's time in a fixed order. Signing: the cache variables below or the environment
# variables of the same names (which win); INSTALL.txt says whether the package is signed.
set(QOR_SIGN_CERT "" CACHE FILEPATH "Authenticode certificate (PEM) to sign the package's PE files with")
set(QOR_SIGN_KEY "" CACHE FILEPATH "Private key (PEM) of QOR_SIGN_CERT")
set(QOR_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File holding the password of QOR_SIGN_KEY, if it has one")
find_program(QOR_OSSLSIGNCODE osslsigncode)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QOR_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
set(QOR_PACKAGE_FILE ${QOR_PACKAGE_DIR}/${QOR_PACKAGE_NAME}.${QOR_PACKAGE_FORMAT})
set(QOR_SYMBOLS_FILE ${QOR_PACKAGE_DIR}/${QOR_SYMBOLS_ARCHIVE})
set(QOR_PACKAGE_CONFIG ${CMAKE_BINARY_DIR}/release/package.json)
set(QOR_PACKAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/package/make_package.py)
file(CONFIGURE OUTPUT ${QOR_PACKAGE_CONFIG} @ONLY CONTENT [[{
  "name": "@QOR_PACKAGE_NAME@", "format": "@QOR_PACKAGE_FORMAT@", "product": "@PROJECT_NAME@ @PROJECT_VERSION@",
  "build": "@CMAKE_BINARY_DIR@", "out": "@QOR_PACKAGE_DIR@", "components": ["Driver", "TestTools", "Trace"],
  "epoch": "@QOR_SOURCE_DATE_EPOCH@", "cmake": "@CMAKE_COMMAND@",
  "objcopy": "@CMAKE_OBJCOPY@", "strip": "@CMAKE_STRIP@", "osslsigncode": "@QOR_OSSLSIGNCODE@",
  "qor_sign_cert": "@QOR_SIGN_CERT@", "qor_sign_key": "@QOR_SIGN_KEY@",
  "qor_sign_password_file": "@QOR_SIGN_PASSWORD_FILE@",
  "unsigned_note": "@QOR_UNSIGNED_NOTE@", "signed_note": "@QOR_SIGNED_NOTE@"
}
]])
# A build folder configured when CPack made the package still has CPack's configuration,
# which would keep the name "package" for CPack.
file(REMOVE ${CMAKE_BINARY_DIR}/CPackConfig.cmake ${CMAKE_BINARY_DIR}/CPackSourceConfig.cmake)
add_custom_target(package
  COMMAND ${Python3_EXECUTABLE} ${QOR_PACKAGE_SCRIPT} ${QOR_PACKAGE_CONFIG}
  DEPENDS ${QOR_PACKAGE_SCRIPT}
  COMMENT "Packaging ${QOR_PACKAGE_NAME}"
  VERBATIM)
add_dependencies(package ${QOR_SHIPPED_TARGETS} qorbvn_guide)

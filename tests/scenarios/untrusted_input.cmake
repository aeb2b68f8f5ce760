# Plant input taken as untrusted: what the parser refuses, on its own (untrusted_input_test.cpp)
# and through qorhost, where nothing may be sent and the exit status is 2.
target_sources(qorhost_scenario_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/untrusted_input_test.cpp)

set(untrusted ${CMAKE_CURRENT_LIST_DIR}/untrusted)
set(untrusted_made ${CMAKE_CURRENT_BINARY_DIR}/untrusted)
file(MAKE_DIRECTORY ${untrusted_made})
# A scenario a little past the bound of 4 MiB, of comment lines.
set(too_big ${untrusted_made}/too-big.qsc)
if(NOT EXISTS ${too_big})
  string(REPEAT "-" 1022 dashes)
  string(REPEAT "#${dashes}\n" 4100 padding)
  file(WRITE ${too_big} "${padding}")
endif()

add_test(NAME Untrusted.nul-byte
         COMMAND ${check_run} --status 2 --has "nul-byte.qsc:3:11: found '\\\\x00', expected printable text"
                 --has "write FLOW\\\\x00X word 6" --has "nothing was sent" --lacks "WriteGate"
                 -- ${qorhost_run} ${untrusted}/nul-byte.qsc)
# 29 lines doubling a variable: refused from the line that passes 4096 bytes, at once.
add_test(NAME Untrusted.variable-growth
         COMMAND ${check_run} --status 2
                 --has "variable-growth.qsc:13:2055: found '\\$\\{A\\}', expected a line of at most 4096 bytes"
                 --has "19 error\\(s\\)" -- ${qorhost_run} --check ${untrusted}/variable-growth.qsc)
add_test(NAME Untrusted.scenario-too-big
         COMMAND ${check_run} --status 2 --has "too-big.qsc: it holds 4198400 bytes, more than the 4194304"
                 -- ${qorhost_run} --check ${too_big})
add_test(NAME Untrusted.scenario-is-a-folder
         COMMAND ${check_run} --status 2 --has "qorhost: .*untrusted: it is a folder" -- ${qorhost_run} ${untrusted})
# Tag lists that are a folder, a device and a terminal (the pair's end): refused at once, at
# the line that names them.
if(WIN32)
  set(device NUL)
else()
  set(device /dev/zero)
endif()
add_test(NAME Untrusted.tag-lists-that-are-no-files
         COMMAND ${with_pty} ${pty_options} -- ${check_run} --status 2
                 --has "no-files.qsc:2:6: found '\\.', expected a readable file \\(it is a folder\\)"
                 --has "no-files.qsc:3:6: found '${device}', expected a readable file \\(it is a device or a terminal, not a file\\)"
                 --has "no-files.qsc:4:6: found '@PORT@', expected a readable file \\(it is a device or a terminal, not a file\\)"
                 --has "3 error\\(s\\); nothing was sent"
                 -- ${qorhost_run} -D DEVICE=${device} -D TERMINAL=@PORT@ ${untrusted}/no-files.qsc)
set_tests_properties(Untrusted.tag-lists-that-are-no-files PROPERTIES TIMEOUT 20)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set_tests_properties(Untrusted.tag-lists-that-are-no-files PROPERTIES RESOURCE_LOCK wine_com_port)
endif()
# As Notepad saves it: a byte-order mark and CRLF line endings; it runs and passes.
add_test(NAME Untrusted.byte-order-mark-and-crlf
         COMMAND ${check_run} --status 0 --has "verdict +PASS" --lacks "error"
                 -- ${qorhost_run} -q ${untrusted}/notepad.qsc)
# The package's document states the bounds the code holds.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/untrusted_input_test.cpp PROPERTIES COMPILE_DEFINITIONS
                            QORHOST_SCENARIOS_TXT="${CMAKE_SOURCE_DIR}/cmake/package/SCENARIOS.txt")

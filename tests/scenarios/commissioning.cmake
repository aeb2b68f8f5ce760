# The integrator's guide's reference tables against what qorhost enforces, and as the build
# put them into GUIDE.txt.
add_executable(qorhost_guide_tests guide_tables_test.cpp)
target_link_libraries(qorhost_guide_tests PRIVATE qorhost_scenario gtest_main)
qor_warnings(qorhost_guide_tests)
gtest_discover_tests(qorhost_guide_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
add_test(NAME Guide.reference-tables
         COMMAND ${check_run} --status 0
                 --has "^    wordalt +2 +-32768 to 65535 +word \\(byte when the library answers -2000\\);$"
                 --has "^    text +7 +text, at most 79 bytes"
                 --has "^    port name +11 characters" --has "^    line speed +0 to 65535"
                 --has "^    time-out +1 to 8640000 units of 10 ms"
                 --has "^    -2004 +the tag exists but was never activated"
                 --has "^    1167 +the device is not connected"
                 --lacks "\\[\\[table:"
                 -- cat ${CMAKE_BINARY_DIR}/package/GUIDE.txt)

# Serial commissioning on socat pseudo-terminals, on both builds (the Windows build under Wine,
# the pseudo-terminal mapped as a COM port): one row per case, giving the port's other end
# (--echo echoes, --talk sends "tick N" and CR LF every 200 ms, none is silent; --held stops
# the port's output), the exit status, and what the output has and lacks.
set(commissioning ${here}/commissioning)

# qor_commissioning_case(NAME PEER STATUS SCENARIO [ARGS for check-run.sh...]); qorhost runs
# under ${run_under} when the caller sets it.
function(qor_commissioning_case name peer status scenario)
  set(peer_options ${pty_options})
  if(NOT peer STREQUAL "silent")
    list(APPEND peer_options ${peer})
  endif()
  add_test(NAME Commissioning.${name}
           COMMAND ${with_pty} ${peer_options} -- ${check_run} --status ${status} ${ARGN}
                   -- ${run_under} ${qorhost_run} ${qorhost_options} -D PORT=@PORT@ ${commissioning}/${scenario})
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set_tests_properties(Commissioning.${name} PROPERTIES RESOURCE_LOCK wine_com_port)
  endif()
endfunction()

qor_commissioning_case(escapes --echo 0 escapes.qsc
  --has "61 0d 0a 09 5c 22 00 41 ff 24 +\"a\\\\r\\\\n\\\\t\\\\\\\\\\\\\"\\\\x00A\\\\xFF\\$\""
  --has "expectations +2 held, 0 failed")
# The same bytes in JSON Lines: typed fields of their own beside the stable keys.
set(qorhost_options --format jsonl)
qor_commissioning_case(escapes-jsonl --echo 0 escapes.qsc
  --has "\"label\":\"sent\",\"sent\":10,\"asked\":10,\"late\":false"
  --has "\"hex\":\"61 0d 0a 09 5c 22 00 41 ff 24\",\"bytes\":\"a\\\\r\\\\n\\\\t"
  --lacks "\"time\":.*\"time\":" --lacks "\"text\":.*\"text\":")
unset(qorhost_options)
qor_commissioning_case(warnings silent 0 warnings.qsc
  --has "warning +data, parity and stop bits without a speed are not applied"
  --has "warning +timeout -1: the driver applies it as 4294967286 ms \\(1193 h\\), more than a day"
  --has "warning +timeout -2147483648 times 10 ms is 0 in 32 bits: the port's reads get no time-out at all"
  --has "warning +the port has no read time-out: a host's read would wait for data for good. qorhost waits 1000 ms"
  --has "received +0 of 4 byte\\(s\\) in (9[5-9][0-9]|1[0-9]{3}) ms. read time-out none"
  --lacks "timeout 8640000:" --has "expectations +9 held, 0 failed")
qor_commissioning_case(purge-before-loopback --echo 0 purge.qsc
  --has "purged +5 byte\\(s\\) waiting were discarded" --has "purged +no input waited"
  --has "expectations +3 held, 0 failed")
qor_commissioning_case(receive-until --talk 0 until.qsc
  --has "received +[89] of 4096 byte\\(s\\) in [0-9]+ ms, ended by \"\\\\r\\\\n\""
  --has "^ +[0-9:.]{12}  74 69 63 6b 20 [0-9 ]{2,6}0d 0a +\"tick [0-9]+\\\\r\\\\n\""
  --lacks "no \"\\\\r\\\\n\" came")
# Five lines or so in a second; each line with the time it came, in hex and as text.
qor_commissioning_case(monitor-for-a-time --talk 0 monitor.qsc
  --has "monitor +for 1000 ms"
  --has "monitored +[0-9]+ byte\\(s\\) in ([3-9]|1[0-9]) line\\(s\\) in 1[0-9]{3} ms"
  --has "^ +[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}  74 69 63 6b 20 .*\"tick [0-9]+\\\\r\\\\n\"")
qor_commissioning_case(bounded-send "--held" 1 held.qsc
  --has "sent +0 of 10 byte\\(s\\)"
  --has "the write did not finish within 300 ms \\(the read time-out in force\\): 0 of 10 byte\\(s\\) went out")

# Ctrl-C during a receive: what came is shown, the port is closed, the run ends with 130.
set(run_under timeout --preserve-status -s INT 2)
qor_commissioning_case(receive-interrupted --talk 130 interrupted.qsc
  --has "received +[0-9]+ of 4096 byte\\(s\\)" --has "tick [0-9]+\\\\r\\\\n\""
  --has "Ctrl-C: ended with [0-9]+ byte\\(s\\) received" --has "request +12 CloseChannel +-> 0"
  --has "ended +by Ctrl-C" --lacks "never reached")
unset(run_under)

if(CMAKE_CROSSCOMPILING_EMULATOR)
  # A COM name mapped onto a device that is no serial port opens, but is not taken for one.
  add_test(NAME Commissioning.list-ports-tells-a-non-serial-device
           COMMAND ${commissioning}/with-com-link.sh ${CMAKE_BINARY_DIR}/wineprefix 4 /dev/null
                   -- ${check_run} --status 0 --has "^  COM4 +.*opens, not a serial device \\(GetCommState: .*\\)"
                   -- ${qorhost_run} --list-ports)
  set_tests_properties(Commissioning.list-ports-tells-a-non-serial-device PROPERTIES RESOURCE_LOCK wine_com_port)
endif()

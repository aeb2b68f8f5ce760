# Gate lists, the CSV log, the watch's trend and the commissioning report (included at the end
# of tests/scenarios/CMakeLists.txt; the variables are the ones set there).

add_executable(qorhost_gatelist_tests gatelist_test.cpp)
target_link_libraries(qorhost_gatelist_tests PRIVATE qorhost_scenario gtest_main)
qor_warnings(qorhost_gatelist_tests)
gtest_discover_tests(qorhost_gatelist_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)

# The example gate lists of the package against the plant's library: all pass, or some fail.
add_test(NAME GateList.example-passes
         COMMAND ${check_run} --status 0 --has "gates +8 gate\\(s\\) from .*plant-gates.csv"
                 --has "gate +FLOW +word +0 +120 +100..200 +pass" --has "gate +BATCH +text +0 +\"B-17\" += \"B-17\" +pass"
                 --has "gate +TANK\\[4\\] +real +0 +42 +<= 50 +pass" --has "checked +8 gate\\(s\\): 8 passed, 0 failed"
                 --has "verdict +PASS" --lacks "request +3"
                 -- ${qorhost_run} --library ${plant} --gates ${CMAKE_SOURCE_DIR}/examples/plant-gates.csv)
add_test(NAME GateList.example-fails
         COMMAND ${check_run} --status 1 --has "unit: columns qorhost does not read: ignored"
                 --has "gate +FLOW +word +0 +120 +0..100 +FAIL out of range"
                 --has "gate +NOSUCH +word .* FAIL activation failed  err: QorBVN: Can not Activate gate NOSUCH"
                 --has "gate +LEVEL +real +0 +3.25 += 3.25 +pass"
                 --has "checked +5 gate\\(s\\): 2 passed, 3 failed"
                 --has "failing +FLOW .*FAIL out of range" --has "^ +NOSUCH .*activation failed"
                 --has "FAILED .* gate BATCH text: not as expected \\(value \"B-17\", check = \"B-18\"\\)"
                 --has "verdict +FAIL"
                 -- ${qorhost_run} --library ${plant} --gates ${CMAKE_SOURCE_DIR}/examples/plant-gates-failing.csv)
# The same lists on the simulated library, with the plant's tags the package ships beside them.
add_test(NAME GateList.example-passes-on-the-simulator
         COMMAND ${check_run} --status 0 --has "checked +8 gate\\(s\\): 8 passed, 0 failed"
                 -- ${qorhost_run} -t ${CMAKE_SOURCE_DIR}/examples/plant-gates.tags
                 --gates ${CMAKE_SOURCE_DIR}/examples/plant-gates.csv)
add_test(NAME GateList.example-fails-on-the-simulator
         COMMAND ${check_run} --status 1 --has "checked +5 gate\\(s\\): 2 passed, 3 failed"
                 -- ${qorhost_run} -t ${CMAKE_SOURCE_DIR}/examples/plant-gates.tags
                 --gates ${CMAKE_SOURCE_DIR}/examples/plant-gates-failing.csv)
# A gate list that does not fit is refused before anything is sent; check FILE in a scenario.
add_test(NAME GateList.refused-with-file-line-column
         COMMAND ${check_run} --status 2 --has "bad-gates.csv:4:6: found 'wrod'"
                 --has "1 error\\(s\\); nothing was sent"
                 -- ${qorhost_run} --gates ${here}/bad-gates.csv)
add_test(NAME GateList.check-in-a-scenario
         COMMAND ${check_run} --status 0 --has "gate +PUMP +word +0 +1450 +1000..2000 +pass"
                 --has "gate +RECIPE +text +0 +\"Lager 12\" += \"Lager 12\" +pass" --has "expect +value 1450 +ok"
                 --has "checked +3 gate\\(s\\): 3 passed, 0 failed" --has "verdict +PASS"
                 -- ${qorhost_run} ${here}/gatelist.qsc)

# The CSV log read back with Python's csv module: a gate list's rows, reads and a watch's
# rounds, texts quoted and escaped.
set(check_csv ${Python3_EXECUTABLE} ${here}/check-csv.py)
add_test(NAME GateList.csv-of-a-gate-list
         COMMAND ${check_csv} --csv ${CMAKE_CURRENT_BINARY_DIR}/gates.csv --status 1 --rows 5
                 --row "FLOW,out of range,120" --row "NOSUCH,activation failed," --row "LEVEL,pass,3.25"
                 --row "BATCH,not as expected,B-17"
                 -- ${qorhost_run} -q --library ${plant} --gates ${CMAKE_SOURCE_DIR}/examples/plant-gates-failing.csv)
add_test(NAME GateList.csv-of-reads-and-a-watch
         COMMAND ${check_csv} --csv ${CMAKE_CURRENT_BINARY_DIR}/texts.csv --status 0 --rows 9
                 --row "RECIPE,ok,Lager; \"12\", new" --row "NOTE,ok,Grüß \\xFF\\x0Aend" --row "FLOW,ok,65535"
                 -- ${qorhost_run} -q ${here}/csv-texts.qsc)
add_test(NAME GateList.csv-of-a-failed-watch-round
         COMMAND ${check_csv} --csv ${CMAKE_CURRENT_BINARY_DIR}/watch-failing.csv --status 1 --rows 4
                 --row "FLOW,ok,9" --row "FLOW,read failed,9"
                 -- ${qorhost_run} -q ${here}/watch-failing.qsc)
if(NOT WIN32)
  # Killed with SIGKILL in the middle of a watch: the file holds whole rows only.
  add_test(NAME GateList.csv-killed-leaves-whole-rows
           COMMAND ${check_csv} --csv ${CMAKE_CURRENT_BINARY_DIR}/killed.csv --kill-after 0.7
                   -- ${qorhost_run} -q ${here}/watch-long.qsc)
endif()

# A CSV log or a report already there is kept: the run is refused before anything is sent,
# unless --force says to overwrite it.
set(kept ${CMAKE_CURRENT_BINARY_DIR}/kept-log.csv)
add_test(NAME GateList.outputs-kept-without-force
         COMMAND sh -c "f=$0; printf 'earlier\\n' > \"$f\" && \"$@\" && test \"$(cat \"$f\")\" = earlier"
                 ${kept} ${check_run} --status 2 --has "the CSV log: .*kept-log.csv exists: give --force to overwrite it"
                 --lacks "gate +FLOW" -- ${qorhost_run} --library ${plant} --csv ${kept}
                 --gates ${CMAKE_SOURCE_DIR}/examples/plant-gates.csv)
set(forced ${CMAKE_CURRENT_BINARY_DIR}/forced-report.html)
add_test(NAME GateList.outputs-overwritten-with-force
         COMMAND sh -c "f=$0; printf 'earlier\\n' > \"$f\" && \"$@\" && grep -q 'Commissioning report' \"$f\""
                 ${forced} ${check_run} --status 0 -- ${qorhost_run} --library ${plant} --report ${forced} --force
                 --gates ${CMAKE_SOURCE_DIR}/examples/plant-gates.csv)

# The watch's summary as a trend: per gate min, max, mean, last and the failed rounds.
add_test(NAME GateList.watch-summary-is-a-trend
         COMMAND ${check_run} --status 0
                 --has "FLOW +2 change\\(s\\), 0 failed read\\(s\\); min 1, max 9, mean 5, last 9"
                 -- ${qorhost_run} ${here}/watch.qsc)
add_test(NAME GateList.watch-summary-of-failed-rounds
         COMMAND ${check_run} --status 1 --has "FLOW +1 change\\(s\\), 1 failed read\\(s\\); min 9, max 9, mean 9, last 9"
                 -- ${qorhost_run} ${here}/watch-failing.qsc)

# The report as written by either build, read as a file (the Windows build's under Wine).
add_test(NAME GateList.report-written
         COMMAND ${Python3_EXECUTABLE} ${here}/check-report.py --no-browser
                 --report ${CMAKE_CURRENT_BINARY_DIR}/report-written.html
                 -- ${qorhost_run} ${here}/report.qsc)

# SHA-256 for the report's record of the driver and the library.
add_executable(qorhost_sha256_tests sha256_test.cpp)
target_link_libraries(qorhost_sha256_tests PRIVATE qorhost_scenario gtest_main)
qor_warnings(qorhost_sha256_tests)
gtest_discover_tests(qorhost_sha256_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)

# The commissioning report in a real browser: headless Chromium loads the report of the demo and
# of a gate list with a watch, takes a screenshot, and the DOM it built has a row for every gate
# and a chart for every watched gate. The report's HTML is made by the same code on both builds,
# so Chromium (a Linux program) checks it on the Linux build only.
if(NOT WIN32)
  set(check_report ${Python3_EXECUTABLE} ${here}/check-report.py)
  add_test(NAME GateList.report-of-the-demo-in-chromium
           COMMAND ${with_pty} ${pty_options} --echo -- ${check_report}
                   --report ${CMAKE_CURRENT_BINARY_DIR}/report-demo.html
                   --screenshot ${CMAKE_CURRENT_BINARY_DIR}/report-demo.png
                   -- ${qorhost_run} -D PORT=@PORT@ ${CMAKE_SOURCE_DIR}/examples/demo.qsc)
  add_test(NAME GateList.report-of-a-gate-list-in-chromium
           COMMAND ${check_report}
                   --report ${CMAKE_CURRENT_BINARY_DIR}/report-gates.html
                   --screenshot ${CMAKE_CURRENT_BINARY_DIR}/report-gates.png
                   -- ${qorhost_run} ${here}/report.qsc)
  add_test(NAME GateList.report-of-the-example-gate-list-in-chromium
           COMMAND ${check_report}
                   --report ${CMAKE_CURRENT_BINARY_DIR}/report-plant-gates.html
                   --screenshot ${CMAKE_CURRENT_BINARY_DIR}/report-plant-gates.png
                   -- ${qorhost_run} --library ${plant} --gates ${CMAKE_SOURCE_DIR}/examples/plant-gates-failing.csv)
  set_tests_properties(GateList.report-of-the-demo-in-chromium GateList.report-of-a-gate-list-in-chromium
                       GateList.report-of-the-example-gate-list-in-chromium PROPERTIES TIMEOUT 300)
endif()
# trend FILE: the gates of a gate list watched, each round a CSV row per gate.
add_test(NAME GateList.trend-of-a-gate-list
         COMMAND ${check_csv} --csv ${CMAKE_CURRENT_BINARY_DIR}/trend.csv --status 0 --rows 15
                 --row "PUMP,pass,1450" --row "PUMP,ok,1450" --row "TANK[2],ok,20.25" --row "RECIPE,ok,Lager 12"
                 -- ${qorhost_run} ${here}/trend.qsc)
add_test(NAME GateList.scenario-lists-refused-before-anything-is-sent
         COMMAND ${check_run} --status 2
                 --has "check-bad-list.qsc:4:7: found '.*nothing-here.csv', expected a readable gate list"
                 --has "bad-gates.csv:4:6: found 'wrod'" --has "^    \\| STEP,wrod" --has "2 error\\(s\\); nothing was sent"
                 --lacks "ReadGate"
                 -- ${qorhost_run} ${here}/check-bad-list.qsc)

# A plant's gate list against the simulated library, which holds none of its tags: every gate
# fails with the driver's message, and the run says what to give instead.
add_test(NAME GateList.plant-list-on-the-simulator-says-what-to-do
         COMMAND ${check_run} --status 1
                 --has "activation failed \\(QorBVN: Can not Activate gate FLOW, rc=-2001\\)"
                 --has "hint +the simulated library holds only the tags defined for it: give their tag list with -t FILE"
                 -- ${qorhost_run} --gates ${CMAKE_SOURCE_DIR}/examples/plant-gates.csv)

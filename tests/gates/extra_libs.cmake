# The quick set of scripted runs: real game processes under the offscreen
# driver, through the harness that also runs the whole catalogue.
find_program(PYTHON3 python3 REQUIRED)
add_dependencies(test_gates pelmark pelmark-gates)
add_test(NAME gates_quick_set
         COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/tools/gates/run_gates.py --quick --build ${CMAKE_BINARY_DIR})
set_tests_properties(gates_quick_set PROPERTIES TIMEOUT 900)
# The harness's own wait: a game that hangs is ended and its stacks kept.
add_test(NAME gates_runner_wait COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/tools/gates/runner_test.py)
set_tests_properties(gates_runner_wait PROPERTIES TIMEOUT 300)
# The harness's frame checks, held to a table of small State answers.
add_test(NAME gates_want_checks COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/tests/gates/want_checks_test.py)

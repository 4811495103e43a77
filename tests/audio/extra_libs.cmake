# The offline sound of a scripted match, checked against its stored hash.
target_link_libraries(test_audio PRIVATE sound_replay_lib)
# The voice clips' release script on made clips, against a dead-stop rule of
# the test's own.
find_program(PYTHON3 python3 REQUIRED)
add_test(NAME voicegen_release_stops COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/tools/voicegen/release_stops_test.py)
set_tests_properties(voicegen_release_stops PROPERTIES TIMEOUT 120)

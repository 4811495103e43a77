# The relay server test starts pelmark-relay and drives raw clients at it.
add_dependencies(test_link pelmark-relay)
target_compile_definitions(test_link PRIVATE PEL_RELAY_EXE="$<TARGET_FILE:pelmark-relay>")
target_link_libraries(test_link PRIVATE relay_lib)

# The road tool must reproduce the committed road table.
add_dependencies(test_sim road_tool)
target_compile_definitions(test_sim PRIVATE PEL_ROAD_TOOL="$<TARGET_FILE:road_tool>")

# The headless runner's pieces, and two runs of the program that must print
# the same lines.
target_link_libraries(test_sim PRIVATE sim_runner_lib)
add_test(NAME SimRunner.TwoRunsPrintTheSame
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tools/sim_runner/check_repeat.sh $<TARGET_FILE:pelmark-sim>
                 ${CMAKE_CURRENT_SOURCE_DIR}/tools/sim_runner/sample_orders.json)

# So must the campaign fields generator reproduce the committed document.
add_dependencies(test_sim campaign_fields_tool)
target_compile_definitions(test_sim PRIVATE PEL_CAMPAIGN_FIELDS_TOOL="$<TARGET_FILE:campaign_fields_tool>")

# The simulation's tests read its internal headers.
pel_sim_internals(test_sim)

# The road tool must reproduce the committed road table.
if(TARGET road_tool)
  add_dependencies(test_sim road_tool)
  target_compile_definitions(test_sim PRIVATE PEL_ROAD_TOOL="$<TARGET_FILE:road_tool>")
endif()

# Whole matches against the commander through the headless runner.
if(TARGET sim_runner_lib)
  target_link_libraries(test_ai PRIVATE sim_runner_lib)
endif()

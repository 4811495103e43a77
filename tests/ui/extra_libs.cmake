# The house atlas painter, to check the committed atlas.
target_link_libraries(test_ui PRIVATE housegen_lib)

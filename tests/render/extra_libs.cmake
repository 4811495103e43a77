# The glyph atlas generator, to check the committed atlas and table.
target_link_libraries(test_render PRIVATE glyphgen_lib nlohmann_json::nlohmann_json)

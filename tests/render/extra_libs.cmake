# The GL tests open a hidden window of their own.
target_link_libraries(test_render PRIVATE PkgConfig::SDL2)
# The material pictures must be what the texture tool makes.
target_link_libraries(test_render PRIVATE texgen_lib)
# The glyph atlas generator, to check the committed atlas and table.
target_link_libraries(test_render PRIVATE glyphgen_lib nlohmann_json::nlohmann_json)
# The figure generator: its atlas painter for test pictures, and a check that
# the committed figures are what it writes.
target_link_libraries(test_render PRIVATE figuregen_lib)

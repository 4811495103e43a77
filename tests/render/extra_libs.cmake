# The GL tests open a hidden window of their own.
target_link_libraries(test_render PRIVATE PkgConfig::SDL2)
# The material pictures must be what the texture tool makes.
target_link_libraries(test_render PRIVATE texgen_lib)

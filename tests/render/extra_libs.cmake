# The GL tests open a hidden window of their own.
target_link_libraries(test_render PRIVATE PkgConfig::SDL2)

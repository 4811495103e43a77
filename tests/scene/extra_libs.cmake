# The GL room test opens the shared hidden window of the render tests.
target_link_libraries(test_scene PRIVATE PkgConfig::SDL2)

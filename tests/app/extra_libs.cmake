# The process test starts the game itself.
add_dependencies(test_app pelmark)
target_compile_definitions(test_app PRIVATE PELMARK_EXE="$<TARGET_FILE:pelmark>")
target_link_libraries(test_app PRIVATE PkgConfig::SDL2)
# Captured pictures are read back with stb_image.
target_link_libraries(test_app PRIVATE PkgConfig::STB)
# The online process test starts pelmark-relay for the two copies.
add_dependencies(test_app pelmark-relay)
target_compile_definitions(test_app PRIVATE PEL_RELAY_EXE="$<TARGET_FILE:pelmark-relay>")
target_link_libraries(test_app PRIVATE relay_lib)

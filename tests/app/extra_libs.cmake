# The process test starts the game itself.
add_dependencies(test_app pelmark)
target_compile_definitions(test_app PRIVATE PELMARK_EXE="$<TARGET_FILE:pelmark>")
target_link_libraries(test_app PRIVATE PkgConfig::SDL2)

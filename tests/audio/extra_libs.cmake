# The offline sound of a scripted match, checked against its stored hash.
target_link_libraries(test_audio PRIVATE sound_replay_lib)

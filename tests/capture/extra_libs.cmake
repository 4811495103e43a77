target_link_libraries(test_capture PRIVATE PkgConfig::STB nlohmann_json::nlohmann_json)

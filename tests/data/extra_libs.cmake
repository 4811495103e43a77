# The generator of the child's poses, to check the committed documents.
target_link_libraries(test_data PRIVATE posegen_lib)

# The committed models are what the model generator writes.
add_test(NAME Models.GeneratorReproducesTheCommittedModels
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tools/modelgen/check_committed.sh $<TARGET_FILE:modelgen>
                 ${CMAKE_CURRENT_SOURCE_DIR}/assets/models)

# The generator of the child's poses, to check the committed documents.
target_link_libraries(test_data PRIVATE posegen_lib)

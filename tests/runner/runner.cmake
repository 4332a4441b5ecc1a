# The runner's tests: its pieces link the runner's libraries; the end-to-end
# tests run the built binary.
if(GTest_FOUND)
  target_link_libraries(npy_test PRIVATE npyio)
  target_link_libraries(runner_pieces_test PRIVATE vokhost_runner)
  target_link_libraries(runner_cli_test PRIVATE npyio)
  target_compile_definitions(runner_cli_test PRIVATE VOKHOST_PATH="$<TARGET_FILE:vokhost>"
                             VOKHOST_VERSION="${PROJECT_VERSION}"
                             KA_LIBRARY_PATH="$<TARGET_FILE:ka>"
                             EXAMPLES_DIR="${CMAKE_SOURCE_DIR}/examples")
  add_dependencies(runner_cli_test vokhost)

  target_link_libraries(runner_files_test PRIVATE npyio)
  target_compile_definitions(runner_files_test PRIVATE VOKHOST_PATH="$<TARGET_FILE:vokhost>"
                             STOP_POINTS_LIBRARY="$<TARGET_FILE:stop_points>")
  add_dependencies(runner_files_test vokhost stop_points)

  target_link_libraries(runner_memory_test PRIVATE npyio)
  target_compile_definitions(runner_memory_test PRIVATE VOKHOST_PATH="$<TARGET_FILE:vokhost>"
                             STOP_POINTS_LIBRARY="$<TARGET_FILE:stop_points>")
  add_dependencies(runner_memory_test vokhost stop_points)
endif()

# The runner's tests: its pieces link the runner's libraries; the end-to-end
# test runs the built binary.
target_link_libraries(npy_test PRIVATE npyio)
target_link_libraries(runner_pieces_test PRIVATE vokhost_runner)
target_link_libraries(runner_cli_test PRIVATE npyio)
target_compile_definitions(runner_cli_test PRIVATE VOKHOST_PATH="$<TARGET_FILE:vokhost>"
                           VOKHOST_VERSION="${PROJECT_VERSION}"
                           KA_LIBRARY_PATH="$<TARGET_FILE:ka>"
                           EXAMPLES_DIR="${CMAKE_SOURCE_DIR}/examples")
add_dependencies(runner_cli_test vokhost)

# The bundled examples are what their script writes (runner_cli_test runs
# the README's main job on them).
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME ExamplesMatchTheirScript
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/examples/make_examples.py --check)
endif()

target_link_libraries(runner_files_test PRIVATE npyio)
target_compile_definitions(runner_files_test PRIVATE VOKHOST_PATH="$<TARGET_FILE:vokhost>")
add_dependencies(runner_files_test vokhost)

# The containment check (check_registers.cmake): each object of the module
# may use the wide registers of its own target only. A per-target loop
# object may use those of its register width (targets.h's doubles per
# register: 4 is ymm, 8 is ymm and zmm); the shared objects, the policy and
# the reference loops none, and in the modules only the functions of a wide
# target's namespace may. A build that gives every file wider instructions
# (-march=native, -mavx2) has them everywhere, and is not checked.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64"
   AND NOT "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${CMAKE_BUILD_TYPE}}" MATCHES "-march|-mavx|-mx86-64")
  set(table "")
  foreach(name ${PILQUAY_BUILT_TARGETS})
    set(registers "")
    if(PILQUAY_TARGET_LANES_${name} GREATER_EQUAL 4)
      list(APPEND registers ymm)
    endif()
    if(PILQUAY_TARGET_LANES_${name} GREATER_EQUAL 8)
      list(APPEND registers zmm)
    endif()
    string(APPEND table "allow(pilquay_target_${name} ${registers})\n"
           "check_objects(\"${registers}\" $<TARGET_OBJECTS:pilquay_loops_${name}>)\n")
  endforeach()
  foreach(objects pilquay_objects pilquay_policy pilquay_reference_loops)
    string(APPEND table "check_objects(\"\" $<TARGET_OBJECTS:${objects}>)\n")
  endforeach()
  string(APPEND table "check_module($<TARGET_FILE:pilquay>)\n"
         "check_module($<TARGET_FILE:pilquay_reference>)\n")
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/register_table.cmake CONTENT "${table}")
  add_test(NAME WideRegistersStayInTheirPasses
           COMMAND ${CMAKE_COMMAND} -DTABLE=${CMAKE_CURRENT_BINARY_DIR}/register_table.cmake
                   -P ${CMAKE_CURRENT_LIST_DIR}/check_registers.cmake)
endif()

# The complex group test's eight-lane loops, one translation unit per form
# and shape (1, 2 or 3 states in registers, 0 for the buffered loop), each
# written here from eight_lane_complex_groups_body.h, built in the baseline
# instruction set; their wide vectors pass by value only between
# always-inlined functions, so GCC's note on the vector ABI does not apply.
if(GTest_FOUND)
  foreach(form ComplexStateForm ComplexInputForm ComplexSystemForm AllComplexForm)
    foreach(states 1 2 3 0)
      set(unit ${CMAKE_CURRENT_BINARY_DIR}/eight_lane_complex_groups/${form}_${states}.cpp)
      file(CONFIGURE OUTPUT ${unit} CONTENT
           "#define PILQUAY_EIGHT_LANE_FORM ${form}\n#define PILQUAY_EIGHT_LANE_STATES ${states}\n#include \"eight_lane_complex_groups_body.h\"\n")
      target_sources(complex_column_groups_test PRIVATE ${unit})
    endforeach()
  endforeach()
  target_include_directories(complex_column_groups_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()

# The front engine's library is linked only by its own suite.
if(GTest_FOUND)
  target_link_libraries(engine_test PRIVATE pilquay_front)
endif()
# The linear filter's suite calls every target's loops directly too.
if(GTest_FOUND)
  target_link_libraries(linear_filter_test PRIVATE pilquay_front pilquay_target_choice)
  target_compile_definitions(linear_filter_test PRIVATE ${PILQUAY_TARGET_BUILT_DEFINITIONS})
  foreach(loops ${PILQUAY_LINEAR_FILTER_LIBRARIES})
    target_sources(linear_filter_test PRIVATE $<TARGET_OBJECTS:${loops}>)
  endforeach()
endif()

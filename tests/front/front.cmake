# The fronts' support library is linked only by its own suite.
if(GTest_FOUND)
  target_link_libraries(front_support_test PRIVATE pilquay_front)
endif()

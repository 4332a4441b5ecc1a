# The front engine's library is linked only by its own suite.
if(GTest_FOUND)
  target_link_libraries(engine_test PRIVATE pilquay_front)
endif()

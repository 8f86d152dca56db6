# The window's layout and shape.
if(TARGET tarnwick_app)
  add_executable(layout_bench layout_bench.cpp)
  target_link_libraries(layout_bench PRIVATE tarnwick_app benchmark::benchmark)
endif()

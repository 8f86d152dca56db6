# The upgrade banner on a private Xvfb and in memory, and the generator's draw.
if(TARGET tarnwick_app)
  add_executable(banner_bench banner_bench.cpp)
  target_include_directories(banner_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(banner_bench PRIVATE tarnwick_app Qt6::Gui PkgConfig::X11
                        benchmark::benchmark)
endif()

# The main window's polling tick on the virtual card and on the in-memory device.
if(TARGET tarnwick_app AND TARGET tarnwick_winmm_alsa AND TARGET tarnwick_vcard_env)
  add_executable(app_tick_bench app_tick_bench.cpp)
  target_link_libraries(app_tick_bench PRIVATE tarnwick_bench_support tarnwick_app
                        tarnwick_winmm_alsa tarnwick_vcard_env tarnwick_test_support
                        benchmark::benchmark)
endif()

# The ALSA mixer service on the virtual card (tools/vcard): one poll of the six strips
# and one slider write, with allocations counted. Run: alsa_bench
if(TARGET tarnwick_vcard_env AND TARGET tarnwick_mixer AND TARGET tarnwick_winmm_alsa)
  add_executable(alsa_bench alsa_poll.cpp)
  target_link_libraries(alsa_bench PRIVATE tarnwick_bench_support tarnwick_mixer
                        tarnwick_winmm_alsa tarnwick_vcard_env benchmark::benchmark Qt6::Core)
endif()

# The mixer component's start-up on the virtual card. Run: alsa_startup_bench
if(TARGET tarnwick_vcard_env AND TARGET tarnwick_mixer AND TARGET tarnwick_winmm_alsa)
  add_executable(alsa_startup_bench alsa_startup.cpp)
  target_link_libraries(alsa_startup_bench PRIVATE tarnwick_mixer tarnwick_winmm_alsa
                        tarnwick_vcard_env benchmark::benchmark Qt6::Core)
endif()

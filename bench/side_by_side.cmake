# The bare Qt window that bench/side_by_side.py starts beside the program.
add_executable(bare_window bare_window.cpp)
target_link_libraries(bare_window PRIVATE Qt6::Widgets)

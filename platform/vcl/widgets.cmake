# The visual part of the class library over Qt Widgets.
add_library(tarnwick_vcl STATIC
  application.cpp
  buttons.cpp
  comctrls.cpp
  controls.cpp
  dialogs.cpp
  extctrls.cpp
  forms.cpp
  graphics.cpp
  menus.cpp
  stdctrls.cpp
  track_bar_accessible.cpp)
target_link_libraries(tarnwick_vcl PUBLIC tarnwick_vcl_core Qt6::Widgets)

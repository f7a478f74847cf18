# The tray application: the icon with its blinking, the menu, the single-instance lock, the
# start-up that wires the engine, the service and the shell together, and the program's modes.
add_library(vantrel_tray_ui STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/instance_lock.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/ticker.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/tray_anim.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/tray_menu.cc)
target_link_libraries(vantrel_tray_ui
  PUBLIC vantrel_base vantrel_monitor vantrel_shell_api
  PRIVATE vantrel_trayicon Threads::Threads)

vantrel_test(tray_ui_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/instance_lock_test.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/tray_anim_test.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/tray_menu_test.cc
  LIBS vantrel_tray_ui vantrel_trayicon)

# The start-up needs the application service.
if(TARGET vantrel_app_service)
  add_library(vantrel_tray_app STATIC ${CMAKE_CURRENT_SOURCE_DIR}/startup.cc)
  target_link_libraries(vantrel_tray_app
    PUBLIC vantrel_tray_ui vantrel_app_service vantrel_update vantrel_entry)

  vantrel_test(startup_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/startup_test.cc
    LIBS vantrel_tray_app vantrel_fake_gitee vantrel_trayicon)
endif()

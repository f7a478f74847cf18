# The tray application: the icon with its blinking, the menu, the single-instance lock, the
# start-up that wires the engine, the service and the shell together, and the program's modes.
add_library(vantrel_tray_ui STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/instance_lock.cc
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
      ${CMAKE_CURRENT_SOURCE_DIR}/window_methods_test.cc
    LIBS vantrel_tray_app vantrel_fake_gitee vantrel_trayicon vantrel_wait_until)
  # The pages whose calls the window lists are checked against.
  if(TARGET startup_test)
    target_compile_definitions(startup_test PRIVATE
      VANTREL_DIST_DIR="${PROJECT_SOURCE_DIR}/frontend/dist")
  endif()
endif()

# The program's modes and the executable: the tray application on the GTK shell with the
# embedded pages and desktop notifications.
if(TARGET vantrel_tray_app AND TARGET vantrel)
  add_library(vantrel_tray_program STATIC ${CMAKE_CURRENT_SOURCE_DIR}/tray_program.cc)
  target_link_libraries(vantrel_tray_program
    PUBLIC vantrel_tray_app vantrel_entry
    PRIVATE vantrel_shell_gtk vantrel_notify vantrel_giteego)
  target_link_libraries(vantrel PRIVATE vantrel_tray_program vantrel_pages)

  # The end-to-end test runs a copy of the program that differs in one point only: its panel page
  # reports what it read through the bridge to the test's server (the program's own panel only
  # draws it, where a test outside the process cannot read it). Everything else is the program's
  # own code and pages. The test runs in a network namespace of its own, so the program takes its
  # real lock port without meeting a real instance.
  if(VANTREL_BUILD_TESTS)
    pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)  # for the embedded pages
    set(e2e_dist "${PROJECT_SOURCE_DIR}/frontend/dist")
    file(GLOB_RECURSE e2e_dist_files CONFIGURE_DEPENDS RELATIVE "${e2e_dist}" "${e2e_dist}/*")
    vantrel_pages(vantrel_e2e_pages "/vantrel/dist"
      DIRS "${CMAKE_CURRENT_SOURCE_DIR}/testdata/e2e" "${e2e_dist}" FILES ${e2e_dist_files})
    add_executable(vantrel-e2e ${CMAKE_CURRENT_SOURCE_DIR}/main.cc
      ${CMAKE_CURRENT_SOURCE_DIR}/tray_program.cc)
    target_link_libraries(vantrel-e2e PRIVATE vantrel_tray_app vantrel_entry vantrel_shell_gtk
      vantrel_notify vantrel_giteego vantrel_e2e_pages)

    pkg_check_modules(E2E_GIO REQUIRED IMPORTED_TARGET gio-2.0)
    pkg_check_modules(E2E_X11 REQUIRED IMPORTED_TARGET x11)
    # On the shell's private display (its helper, as the shell's own display tests use it).
    add_executable(tray_app_e2e_test ${CMAKE_CURRENT_SOURCE_DIR}/tray_app_e2e_test.cc
      ${CMAKE_CURRENT_SOURCE_DIR}/close_window_test_support.cc)
    target_link_libraries(tray_app_e2e_test PRIVATE vantrel_config vantrel_fake_gitee
      vantrel_run_program vantrel_test_desktop vantrel_wait_until PkgConfig::E2E_GIO
      PkgConfig::E2E_X11 GTest::gtest_main)
    set_target_properties(tray_app_e2e_test PROPERTIES
      CROSSCOMPILING_EMULATOR
        "$<TARGET_FILE:netns_run>;${PROJECT_SOURCE_DIR}/src/shell/gtk/run_display_test.sh")
    include(GoogleTest)
    gtest_discover_tests(tray_app_e2e_test DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "TZ=Asia/Shanghai" RUN_SERIAL TRUE TIMEOUT 300 SKIP_RETURN_CODE 77)
    add_dependencies(tray_app_e2e_test vantrel-e2e netns_run)
    target_compile_definitions(tray_app_e2e_test PRIVATE
      VANTREL_E2E_EXE="$<TARGET_FILE:vantrel-e2e>")
  endif()
endif()

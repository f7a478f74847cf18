# The check mode (-check): token, patterns and repositories verified from the command line.
add_library(vantrel_check STATIC ${CMAKE_CURRENT_SOURCE_DIR}/check_mode.cc)
target_link_libraries(vantrel_check
  PUBLIC vantrel_base vantrel_config vantrel_giteego vantrel_monitor)

vantrel_test(check_mode_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/check_mode_test.cc
  LIBS vantrel_check vantrel_fake_gitee vantrel_gitee_sim)

# -check in the entry point.
target_link_libraries(vantrel_entry PRIVATE vantrel_check)

# The built executable run with -check against the fake Gitee.
if(TARGET vantrel)
  vantrel_test(check_exe_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/check_exe_test.cc
    LIBS vantrel_base vantrel_fake_gitee vantrel_run_program)
  if(TARGET check_exe_test)
    add_dependencies(check_exe_test vantrel)
    target_compile_definitions(check_exe_test PRIVATE VANTREL_EXE="$<TARGET_FILE:vantrel>")
  endif()
endif()

# The built executable run with -check and a sealed token: without a session bus, on a bus without
# a Secret Service, and with a keyring (gnome-keyring-daemon on a private bus).
if(TARGET vantrel)
  pkg_check_modules(CHECK_GIO REQUIRED IMPORTED_TARGET gio-2.0)
  vantrel_test(check_sealed_exe_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/check_sealed_exe_test.cc
    LIBS vantrel_config_secret vantrel_fake_gitee vantrel_run_program vantrel_bus_names
      PkgConfig::CHECK_GIO)
  if(TARGET check_sealed_exe_test)
    add_dependencies(check_sealed_exe_test vantrel)
    target_compile_definitions(check_sealed_exe_test PRIVATE VANTREL_EXE="$<TARGET_FILE:vantrel>")
  endif()
endif()

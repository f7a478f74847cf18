# Tests of the real pages in the real program (page_test_support.h): the tray application on the
# GTK shell with the embedded pages, on a private display. Every src/app/<name>_page_test.cc is
# such a test of its own (target <name>_page_test); one that needs more sources or libraries is
# added with
#   vantrel_page_test(NAME SOURCES a_test.cc ... [LIBS lib ...] [SERIAL])
# instead (under another file name). SERIAL: a heavy test that runs alone (e.g. the whole program
# started more than once).
if(VANTREL_BUILD_TESTS AND TARGET vantrel_tray_program)
  pkg_check_modules(PAGE_TEST_DISPLAY REQUIRED IMPORTED_TARGET gtk+-3.0 x11 xtst)
  add_library(vantrel_page_test_support STATIC ${CMAKE_CURRENT_SOURCE_DIR}/page_test_support.cc)
  # The shell publicly: what links it is built as the shell needs (see src/shell/gtk).
  target_link_libraries(vantrel_page_test_support
    PUBLIC vantrel_tray_program vantrel_tray_app vantrel_fake_gitee vantrel_config
      vantrel_shell_gtk vantrel_wait_until GTest::gtest
    PRIVATE vantrel_trayicon PkgConfig::PAGE_TEST_DISPLAY)
  target_compile_definitions(vantrel_page_test_support PRIVATE
    VANTREL_MANUAL_CLOCK_JS="${PROJECT_SOURCE_DIR}/frontend/testing/manual_clock.js")
endif()

function(vantrel_page_test name)
  if(NOT TARGET vantrel_page_test_support)
    return()
  endif()
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # The pages are linked into the executable itself, which registers them.
  target_link_libraries(${name} PRIVATE vantrel_page_test_support vantrel_pages ${ARG_LIBS}
    GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE VANTREL_VERSION="${VANTREL_VERSION}")
  set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/src/shell/gtk/run_display_test.sh")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "TZ=Asia/Shanghai" TIMEOUT 300 RUN_SERIAL ${ARG_SERIAL})
endfunction()

file(GLOB page_test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_page_test.cc")
foreach(source ${page_test_sources})
  get_filename_component(page_test_name "${source}" NAME_WE)
  vantrel_page_test(${page_test_name} SOURCES "${source}")
endforeach()

# The user's whole journey against the Gitee simulator, on a desktop of the test's own.
vantrel_page_test(journey_e2e_test SERIAL
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/journey_e2e_test.cc
  LIBS vantrel_gitee_sim vantrel_test_desktop)

# The accessibility audit of the pages runs axe-core from the pages' test tools
# (frontend/package.json), which ./dev test installs into frontend/node_modules.
if(TARGET accessibility_page_test)
  target_compile_definitions(accessibility_page_test PRIVATE
    VANTREL_AXE_JS="${PROJECT_SOURCE_DIR}/frontend/node_modules/axe-core/axe.min.js")
endif()

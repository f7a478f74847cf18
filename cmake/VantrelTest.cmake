# vantrel_test(NAME SOURCES a_test.cc ... LIBS lib ...)
# Builds a GoogleTest binary and registers each of its tests with CTest, with TZ pinned. Tests
# that need more of an environment set it up themselves (or register with add_test).
function(vantrel_test name)
  if(NOT VANTREL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "TZ=Asia/Shanghai" TIMEOUT 300)
endfunction()

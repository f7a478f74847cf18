# vantrel_test(NAME SOURCES a_test.cc ... LIBS lib ... [ENVIRONMENT VAR=value ...])
# Builds a GoogleTest binary and registers each of its tests with CTest.
function(vantrel_test name)
  if(NOT VANTREL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "TZ=Asia/Shanghai;${ARG_ENVIRONMENT}" TIMEOUT 300)
endfunction()

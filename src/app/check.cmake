# The check mode (-check): token, patterns and repositories verified from the command line.
add_library(vantrel_check STATIC ${CMAKE_CURRENT_SOURCE_DIR}/check_mode.cc)
target_link_libraries(vantrel_check
  PUBLIC vantrel_base vantrel_config vantrel_giteego vantrel_monitor)

vantrel_test(check_mode_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/check_mode_test.cc
  LIBS vantrel_check vantrel_fake_gitee)

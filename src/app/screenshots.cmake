# The screenshots of the windows in docs/ (bench/page_screenshots.sh): the real pages in the
# program over the fake Gitee, through the page harness. A tool, not a test.
if(TARGET vantrel_page_test_support)
  add_executable(vantrel-page-screenshots ${CMAKE_CURRENT_SOURCE_DIR}/page_screenshots.cc)
  target_link_libraries(vantrel-page-screenshots PRIVATE vantrel_page_test_support vantrel_pages
    GTest::gtest_main)
endif()

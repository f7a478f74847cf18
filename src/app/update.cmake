# The update check (menu entry "检查更新"); the release record comes through the Gitee client's
# HTTP transport.
find_package(nlohmann_json REQUIRED)
if(VANTREL_BUILD_TESTS)
  pkg_check_modules(UPDATE_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()

add_library(vantrel_update STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/update_check.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/update_fetch.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/update_semver.cc)
target_link_libraries(vantrel_update
  PUBLIC vantrel_base vantrel_shell_api
  PRIVATE vantrel_giteego nlohmann_json::nlohmann_json)
target_compile_definitions(vantrel_update PRIVATE
  VANTREL_VERSION="${VANTREL_VERSION}"
  VANTREL_WEBSITE_ORIGIN="${VANTREL_WEBSITE_ORIGIN}")

vantrel_test(update_check_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/update_semver_test.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/update_fetch_test.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/update_check_test.cc
  LIBS vantrel_update vantrel_shell_api vantrel_wait_until PkgConfig::UPDATE_HTTPLIB)
if(TARGET update_check_test)
  target_compile_definitions(update_check_test PRIVATE
    VANTREL_VERSION="${VANTREL_VERSION}"
    VANTREL_WEBSITE_ORIGIN="${VANTREL_WEBSITE_ORIGIN}")
endif()

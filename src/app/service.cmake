# The application service the pages call, its JSON records and its page bindings.
add_library(vantrel_app_service STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/app_service.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/app_service_bind.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/settings_dto.cc)
target_link_libraries(vantrel_app_service
  PUBLIC vantrel_base vantrel_config vantrel_giteego vantrel_monitor vantrel_shell_api
    vantrel_update)

vantrel_test(app_service_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/settings_dto_test.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/app_service_test.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/app_service_bind_test.cc
  LIBS vantrel_app_service vantrel_fake_gitee)

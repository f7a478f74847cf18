# The entry point: command line, configuration start-up and the vantrel executable.
add_library(vantrel_entry STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/entry.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/flags.cc)
target_link_libraries(vantrel_entry PUBLIC vantrel_base vantrel_config
  PRIVATE vantrel_config_secret)  # the program's stores seal with the desktop sealer
target_compile_definitions(vantrel_entry PRIVATE VANTREL_VERSION="${VANTREL_VERSION}")

if(VANTREL_BUILD_SHELL)
  add_executable(vantrel ${CMAKE_CURRENT_SOURCE_DIR}/main.cc)
  target_link_libraries(vantrel PRIVATE vantrel_entry)
  # Put the executable at the top of the build folder (./dev run uses build/app/vantrel).
  set_target_properties(vantrel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
endif()

vantrel_test(entry_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/entry_test.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/flags_test.cc
  LIBS vantrel_entry)

if(VANTREL_BUILD_TESTS AND TARGET vantrel)
  add_test(NAME EntryExecutableTest
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/entry_exe_test.sh $<TARGET_FILE:vantrel>
      "${VANTREL_VERSION}")
  set_tests_properties(EntryExecutableTest PROPERTIES
    ENVIRONMENT "TZ=Asia/Shanghai" PASS_REGULAR_EXPRESSION "^PASS")
endif()

# kavrel_add_test(name [WIDGETS] SOURCES... LIBS...): a GoogleTest executable registered
# with CTest. Tests run offscreen, each in its own temporary folder (see tests/support).
# Only a test that makes widgets says WIDGETS: it gets Qt Widgets and a QApplication; the
# others a QGuiApplication.
function(kavrel_add_test name)
  cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_options(${name} PRIVATE ${KAVREL_WARNINGS})
  target_compile_definitions(${name} PRIVATE
    KAVREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KAVREL_PROGRAM_DIR="${KAVREL_PROGRAM_DIR}"
    KAVREL_SCHEMA="${CMAKE_SOURCE_DIR}/schema/ObrazacOPZ-v1-0.xsd")
  if(ARG_WIDGETS)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} kavrel_testmain_widgets Qt6::Widgets
                                          GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} kavrel_testmain Qt6::Gui GTest::gtest)
  endif()
  target_link_libraries(${name} PRIVATE kavrel_testsupport)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
endfunction()

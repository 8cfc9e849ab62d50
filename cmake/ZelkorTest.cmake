# add_zelkor_test(<name> SOURCES <files...> LIBS <targets...> [QT] [LABELS <labels...>])
#
# One test executable per test file, registered with CTest under <name>.
# GoogleTest tests get gtest_main; QT tests are Qt Test programs and run on the
# offscreen platform so they need no display.
include_guard(GLOBAL)
find_package(GTest REQUIRED)

function(add_zelkor_test name)
  cmake_parse_arguments(ARG "QT" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE Qt6::Test)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set(env "ZELKOR_TEST_DATA=${PROJECT_SOURCE_DIR}/tests")
  if(ARG_QT)
    # The window remembers its settings, keeps pages and finds its history:
    # in a folder of the test's own, never the user's, and with no session
    # bus, however the program is run (tests/support/own_home.cpp).
    set(home ${CMAKE_CURRENT_BINARY_DIR}/${name}.home)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/own_home.cpp)
    target_compile_definitions(${name} PRIVATE ZELKOR_TEST_HOME="${home}")
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT}
                                          LABELS "${ARG_LABELS}")
endfunction()

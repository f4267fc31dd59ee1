# GoogleTest from Debian's source package, compiled with whichever toolchain
# this build uses, so the native and the Windows build test with the same one.
set(SEAL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
if(NOT EXISTS ${SEAL_GTEST_SOURCE}/googletest/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${SEAL_GTEST_SOURCE} (apt-get install googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${SEAL_GTEST_SOURCE}/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

include(GoogleTest)

# seal_add_test(name SOURCES... LIBS...): one gtest program. Natively every
# test case becomes a CTest test; under Wine each process start is costly, so
# the Windows build registers the program once.
function(seal_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main seal_warnings)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  # GCC 12 reports false overlaps in inlined std::string concatenation.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-restrict)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "SEAL_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endif()
endfunction()

# seal_add_program_test(name SOURCES... LIBS... PROGRAM target DEFINE macro
#                       VARIABLE var RUNNER var [WINE_NAME test]): a gtest
# program that runs a program of the build as a user would. Natively it
# tests the native program, whose path it gets in the macro; the Windows
# build registers the same natively built tests (SEAL_NATIVE_BIN) to run the
# Windows program under Wine, named in the environment variable VARIABLE,
# with RUNNER=wine.
function(seal_add_program_test name)
  cmake_parse_arguments(T "" "PROGRAM;DEFINE;VARIABLE;RUNNER;WINE_NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT T_WINE_NAME)
    set(T_WINE_NAME ${name}_under_wine)
  endif()
  if(NOT CMAKE_CROSSCOMPILING)
    seal_add_test(${name} SOURCES ${T_SOURCES} LIBS ${T_LIBS})
    add_dependencies(${name} ${T_PROGRAM})
    target_compile_definitions(${name} PRIVATE ${T_DEFINE}="$<TARGET_FILE:${T_PROGRAM}>")
  else()
    add_test(NAME ${T_WINE_NAME} COMMAND ${SEAL_NATIVE_BIN}/../tests/${name})
    set_tests_properties(${T_WINE_NAME} PROPERTIES FIXTURES_REQUIRED wine
      ENVIRONMENT "${T_VARIABLE}=$<TARGET_FILE:${T_PROGRAM}>;${T_RUNNER}=wine")
  endif()
endfunction()

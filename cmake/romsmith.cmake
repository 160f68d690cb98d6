# Helpers shared by every area's CMakeLists.txt.

# romsmith_add_subdirs(<dir>...): add each listed subdirectory that has a CMakeLists.txt.
function(romsmith_add_subdirs)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# romsmith_test_compile_options(<target>): the test executables' own compile options, which the
# target of their shared precompiled header takes too (a precompiled header needs the same flags).
function(romsmith_test_compile_options target)
  if(ROMSMITH_TEST_OPTIMIZE)
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:${ROMSMITH_TEST_OPTIMIZE}>)
  endif()
endfunction()

# romsmith_add_test(<name> SOURCES <src>... [LIBS <lib>...]): a GoogleTest executable
# registered with CTest. Tests run with ROMSMITH_BUILD_DIR set so they can find the
# build's binaries (hosts, libraries, stand-in driver files); the support library knows
# both the build and the source directory (testsupport::BuildDir/SourceDir).
function(romsmith_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} romsmith_test_support GTest::gmock GTest::gtest_main Threads::Threads)
  romsmith_test_compile_options(${name})
  if(TARGET romsmith_test_pch)
    target_precompile_headers(${name} REUSE_FROM romsmith_test_pch)
  endif()
  # Value-parameterized tests are named by their suites' name generators, never by the bytes
  # of a parameter.
  # Built in batches (ROMSMITH_TEST_BATCHES): the executable is left out of "all", listed for
  # scripts/test, and its tests carry its name as their label so a batch can be run by itself.
  set(labels "")
  if(ROMSMITH_TEST_BATCHES)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    set_property(GLOBAL APPEND PROPERTY ROMSMITH_TEST_TARGETS ${name})
    set(labels LABELS ${name})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "ROMSMITH_BUILD_DIR=${CMAKE_BINARY_DIR}" ${labels})
endfunction()

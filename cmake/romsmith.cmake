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

# The labels that let `ctest -L <label>` run one family's or one area's tests (docs/testing.md,
# docs/families.md). A test executable takes:
# - the area of its folder under tests/ (the first folder's entry below; chipcode has none);
# - the family of each word of its name, of its folders and of the libraries it links (words
#   split at "_", "/" and "-"; a whole library name counts as a word too), by the table below;
# - the families listed for it in ROMSMITH_TEST_FAMILIES (comma-separated), for the tests that
#   drive families through a simulated machine without saying so in a name.
# Each table is pairs: a word, then what it stands for.
set(ROMSMITH_TEST_AREAS
  pax core   platform platform   dgn dgn   olm console   rsl update   e2e update   yrb update
  installer installer   vpd vpd   xvr vpd   tools vpd   docs docs)
set(ROMSMITH_FAMILY_WORDS
  gqb gqb   gbm gqb   module0 gqb
  fqm fqm   module1 fqm
  tqb tqb   tqm tqb   module2 tqb
  tenx tenx   module3 tenx
  wrp wrp   module4 wrp
  fty fty   module5 fty
  swq swq   module6 swq
  hqd hqd   module7 hqd
  fqw fqw
  pax_test_family testadapter)
set(ROMSMITH_TEST_FAMILIES
  test_dgn_breaker gqb
  test_dgn_cable gqb,tenx,fty
  test_dgn_checksum gqb,tenx,fty
  test_dgn_eee gqb,tenx
  test_dgn_family_hosts tqb,wrp,fqm,swq
  test_dgn_engine testadapter
  test_dgn_family_slots testadapter,gqb,tenx,fty,swq,tqb,wrp,fqm
  test_dgn_feature gqb,fty
  test_dgn_flow_security gqb,tenx,fty
  test_dgn_generic testadapter
  test_dgn_health gqb
  test_dgn_host gqb,tenx,fty,swq,hqd
  test_dgn_host_checks gqb,tenx,fty
  test_dgn_host_kill gqb,tenx,fty
  test_dgn_host_pair gqb
  test_dgn_ieee gqb,tenx,fty,hqd
  test_dgn_interrupt gqb,tenx,fty
  test_dgn_list testadapter
  test_dgn_loopback gqb,tenx,fty
  test_dgn_memory_host gqb,tenx,fty
  test_dgn_node testadapter
  test_dgn_offered gqb,tenx,fty,swq,tqb,wrp,fqm
  test_dgn_pe fty,fqw
  test_dgn_pe_release fqw
  test_dgn_phy gqb
  test_dgn_qav gqb
  test_dgn_queues gqb,tenx,fty
  test_dgn_rmx gqb
  test_dgn_rx_steering gqb,tenx,fty,swq
  test_dgn_tshark_host gqb,tenx,fty
  test_dgn_tunnel tenx
  test_dgn_two_ports gqb
  test_dgn_vlan gqb,tenx,fty
  test_e2e_discovery_actions gqb,tenx
  test_e2e_family_exports testadapter
  test_e2e_hostile_inputs gqb,tenx,testadapter
  test_e2e_many_adapters gqb,tenx,fty
  test_e2e_nvm_faults gqb,tenx,fty,swq
  test_e2e_romsmithw32 tenx,testadapter
  test_e2e_update_roads gqb,tenx,fty,swq,hqd
  test_e2e_user_messages gqb,tenx,fty,swq,hqd
  test_e2e_user_runs gqb,tenx,fty,testadapter
  test_fty_module fqw
  test_pax_fillers gqb,tenx,fty
  test_sim_devices gqb,fqm,testadapter)

# romsmith_check_test_families(): after every test is added, each entry of ROMSMITH_TEST_FAMILIES
# names a test executable (a renamed test would lose its labels without a word) and families of
# the word table (a misspelt family would be a label of its own).
function(romsmith_check_test_families)
  set(known testadapter)
  set(list ${ROMSMITH_FAMILY_WORDS})
  while(list)
    list(POP_FRONT list word family)
    list(APPEND known ${family})
  endwhile()
  set(list ${ROMSMITH_TEST_FAMILIES})
  while(list)
    list(POP_FRONT list name families)
    if(NOT TARGET ${name})
      message(WARNING "ROMSMITH_TEST_FAMILIES lists ${name}, which is no test of this build")
    endif()
    string(REPLACE "," ";" families "${families}")
    foreach(family ${families})
      if(NOT family IN_LIST known)
        message(FATAL_ERROR "ROMSMITH_TEST_FAMILIES gives ${name} the family ${family}, which "
                            "is none of ROMSMITH_FAMILY_WORDS")
      endif()
    endforeach()
  endwhile()
endfunction()

# romsmith_test_labels(<name> <libs> <out-var>): the labels of test executable <name>, made in
# the current test folder, linking <libs>.
function(romsmith_test_labels name libs out)
  set(labels "")
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" ";" folders "${folder}")
  list(GET folders 0 area)
  list(FIND ROMSMITH_TEST_AREAS ${area} at)
  math(EXPR odd "${at} % 2")
  if(at GREATER_EQUAL 0 AND odd EQUAL 0)
    math(EXPR at "${at} + 1")
    list(GET ROMSMITH_TEST_AREAS ${at} area_label)
    list(APPEND labels ${area_label})
  endif()
  set(words ${folders} ${libs})
  foreach(text ${name} ${folders} ${libs})
    string(REGEX REPLACE "[_/-]" ";" parts "${text}")
    list(APPEND words ${parts})
  endforeach()
  foreach(word ${words})
    list(FIND ROMSMITH_FAMILY_WORDS ${word} at)
    math(EXPR odd "${at} % 2")
    if(at GREATER_EQUAL 0 AND odd EQUAL 0)
      math(EXPR at "${at} + 1")
      list(GET ROMSMITH_FAMILY_WORDS ${at} family)
      list(APPEND labels ${family})
    endif()
  endforeach()
  list(FIND ROMSMITH_TEST_FAMILIES ${name} at)
  if(at GREATER_EQUAL 0)
    math(EXPR at "${at} + 1")
    list(GET ROMSMITH_TEST_FAMILIES ${at} families)
    string(REPLACE "," ";" families "${families}")
    list(APPEND labels ${families})
  endif()
  list(REMOVE_DUPLICATES labels)
  set(${out} ${labels} PARENT_SCOPE)
endfunction()

# romsmith_add_test(<name> SOURCES <src>... [LIBS <lib>...]): a GoogleTest executable
# registered with CTest. Tests run with ROMSMITH_BUILD_DIR set so they can find the
# build's binaries (hosts, libraries, stand-in driver files); the support library knows
# both the build and the source directory (testsupport::BuildDir/SourceDir). Its tests carry
# the labels of romsmith_test_labels.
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
  # scripts/test, and its tests carry its name as a label too so a batch can be run by itself.
  romsmith_test_labels(${name} "${T_LIBS}" labels)
  if(ROMSMITH_TEST_BATCHES)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    set_property(GLOBAL APPEND PROPERTY ROMSMITH_TEST_TARGETS ${name})
    list(APPEND labels ${name})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "ROMSMITH_BUILD_DIR=${CMAKE_BINARY_DIR}")
  # The tests are found only when ctest runs, so their labels are set by a file ctest reads
  # after the discovered tests (a list in the discovery's own properties would be split).
  if(labels)
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${file} "if(${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
  endif()
endfunction()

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

# The families of adapters, each with the index of its module in the core's module table: pairs of
# the family's one name (docs/families.md) and its module (pax/adapters/module<N>). Each has its
# library pax_<name> (pax/CMakeLists.txt).
set(ROMSMITH_FAMILY_MODULES gqb 0 fqm 1 tqb 2 tenx 3 wrp 4 fty 5 swq 6 hqd 7)

# romsmith_link_group(<target> <scope> <family library>...): links the core, the diagnostics
# library and the families' libraries as one group, whose members the linker searches again until
# nothing more resolves: the core's module table and the diagnostics library name the families'
# entry points while the families call both.
function(romsmith_link_group target scope)
  string(REPLACE ";" "," members "pax_core;dgn;${ARGN}")
  target_link_libraries(${target} ${scope} "$<LINK_GROUP:RESCAN,${members}>")
endfunction()

# romsmith_link_closure(<target> <out-var>): the targets <target> links, directly or through the
# libraries it links.
function(romsmith_link_closure target out)
  set(closure "")
  set(queue ${target})
  set(first TRUE)
  while(queue)
    list(POP_FRONT queue item)
    if(first)
      get_target_property(links ${item} LINK_LIBRARIES)
      set(first FALSE)
    else()
      get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
    endif()
    if(NOT links)
      continue()
    endif()
    foreach(link ${links})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      string(REGEX REPLACE "^\\$<LINK_GROUP:[A-Z_]+,(.*)>$" "\\1" link "${link}")
      string(REPLACE "," ";" group "${link}")
      foreach(dependency ${group})
        if(TARGET ${dependency} AND NOT dependency IN_LIST closure)
          get_target_property(imported ${dependency} IMPORTED)
          if(NOT imported)
            list(APPEND closure ${dependency})
            list(APPEND queue ${dependency})
          endif()
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${out} ${closure} PARENT_SCOPE)
endfunction()

# romsmith_compose_families(): once every target is known, each program that links the core gets
# the group of the families it links (pax_<name>, directly, through a library or through
# romsmith_families) and the stand-in of each family it lacks.
function(romsmith_compose_families)
  set(targets "")
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(here DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(below DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND targets ${here})
    list(APPEND dirs ${below})
  endwhile()
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    romsmith_link_closure(${target} closure)
    if(NOT pax_core IN_LIST closure)
      continue()
    endif()
    set(present "")
    set(list ${ROMSMITH_FAMILY_MODULES})
    while(list)
      list(POP_FRONT list family module)
      if(pax_${family} IN_LIST closure)
        list(APPEND present pax_${family})
      else()
        target_link_libraries(${target} PRIVATE pax_${family}_absent)
      endif()
    endwhile()
    if(present)
      romsmith_link_group(${target} PRIVATE ${present})
    endif()
  endforeach()
endfunction()

# The labels that let `ctest -L <label>` run one family's or one area's tests (docs/testing.md,
# docs/families.md). A test executable takes:
# - the area of its folder under tests/ (the first folder's entry below; chipcode has none);
# - the family of each word of its name, of its folders and of the libraries its LIBS name (words
#   split at "_", "/" and "-"; a whole library name counts as a word too), by the table below. A
#   family library a test needs only because another family's code calls it is linked with
#   target_link_libraries instead, so that it gives no label;
# - the families listed for it in ROMSMITH_TEST_FAMILIES (comma-separated), for the tests that
#   drive families through a simulated machine without saying so in a name.
# Each table is pairs: a word, then what it stands for. Of an executable with tests of several
# families, each test that names some of them by ROMSMITH_TEST_NAME_FAMILIES carries those only.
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
  test_e2e_hostile_images gqb,tenx,fty,swq
  test_e2e_hostile_inputs gqb,tenx,testadapter
  test_e2e_many_adapters gqb,tenx,fty
  test_e2e_nvm_faults gqb,tenx,fty,swq
  test_e2e_romsmithw32 tenx,testadapter
  test_e2e_update_roads gqb,tenx,fty,swq,hqd
  test_e2e_user_messages gqb,tenx,fty,swq,hqd
  test_e2e_user_runs gqb,tenx,fty,testadapter
  test_fty_module fqw
  test_pax_filler_tables fty,fqm,tqb,wrp
  test_pax_fillers gqb,tenx,fty
  test_sim_devices gqb,fqm,testadapter)
# How a test's own name names the families of its executable: pairs of a family and a regular
# expression of its words, in CamelCase or in the snake case of a parameter's name. They are tried
# in this order, and what one finds is taken out of the name before the next looks: the first
# 10 GbE family's "FirstTenGigabit" is no 10 GbE and no 1 GbE test.
set(ROMSMITH_TEST_NAME_FAMILIES
  tqb "FirstTenGigabit|first_ten_gig|Tqm|tqm|Tqb|tqb"
  tenx "TenGigabit|ten_gig|Tenx|tenx|Yimda|yimda|Yorva|yorva|Tarka|tarka|Tarke|tarke"
  fty "FortyGigabit|forty_gig|Fty|fty_|_fty|40GbE|Kelvane|kelvane|Zorva|zorva"
  wrp "Iwarp|iwarp|Wrp|wrp_|_wrp"
  swq "SwitchHost|switch_host|Swq|swq"
  fqm "FastEthernet|fast_ethernet|Fqm|fqm"
  hqd "HundredGigabit|hundred_gig|Hqd|hqd"
  gqb "Gigabit|gigabit|Sabri|sabri|Gqb|gqb|Gbm|gbm|Felk|felk|Felme|felme|Telv|telv|Gravlan|gravlan")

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

# romsmith_test_labels(<name> <folder> <libs> <out-var>): the labels of test executable <name>,
# made in test folder <folder>, whose LIBS name <libs>.
function(romsmith_test_labels name folder libs out)
  set(labels "")
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${folder})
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

# romsmith_write_test_labels(<name>): the file ctest reads after the tests of executable <name>
# are discovered (a list in the discovery's own properties would be split), which gives them
# their labels; in an executable of several families' tests, a test whose name names some of
# them carries those and the executable's other labels. Each test's labels are set once: ctest
# adds to the labels a test has, never takes one away.
function(romsmith_write_test_labels name)
  get_target_property(folder ${name} ROMSMITH_TEST_FOLDER)
  get_target_property(libs ${name} ROMSMITH_TEST_LIBS)
  get_target_property(file ${name} ROMSMITH_TEST_LABELS_FILE)
  if(NOT libs)
    set(libs "")
  endif()
  romsmith_test_labels(${name} ${folder} "${libs}" labels)
  if(ROMSMITH_TEST_BATCHES)
    list(APPEND labels ${name})
  endif()
  set(families "")
  set(others ${labels})
  set(list ${ROMSMITH_FAMILY_MODULES})
  while(list)
    list(POP_FRONT list family module)
    if(family IN_LIST labels)
      list(APPEND families ${family})
      list(REMOVE_ITEM others ${family})
    endif()
  endwhile()
  set(text "if(${name}_TESTS)\n")
  list(LENGTH families count)
  if(count LESS_EQUAL 1)
    if(labels)
      string(APPEND text
             "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\n")
    endif()
  else()
    string(APPEND text "  foreach(test IN LISTS ${name}_TESTS)\n"
                       "    set(rest \"\${test}\")\n"
                       "    set(named \"\")\n")
    set(list ${ROMSMITH_TEST_NAME_FAMILIES})
    while(list)
      list(POP_FRONT list family words)
      string(APPEND text "    if(rest MATCHES \"${words}\")\n")
      if(family IN_LIST families)
        string(APPEND text "      list(APPEND named ${family})\n")
      endif()
      string(APPEND text "      string(REGEX REPLACE \"${words}\" \"\" rest \"\${rest}\")\n"
                         "    endif()\n")
    endwhile()
    string(APPEND text "    if(named)\n"
                       "      set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${others};\${named}\")\n"
                       "    else()\n"
                       "      set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${labels}\")\n"
                       "    endif()\n"
                       "  endforeach()\n")
  endif()
  string(APPEND text "endif()\n")
  file(WRITE ${file} "${text}")
endfunction()

# romsmith_add_test(<name> SOURCES <src>... [LIBS <lib>...]): a GoogleTest executable
# registered with CTest. Tests run with ROMSMITH_BUILD_DIR set so they can find the
# build's binaries (hosts, libraries, stand-in driver files); the support library knows
# both the build and the source directory (testsupport::BuildDir/SourceDir). Its tests carry
# the labels of romsmith_test_labels, written once every target is known (romsmith_finish).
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
  if(ROMSMITH_TEST_BATCHES)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    set_property(GLOBAL APPEND PROPERTY ROMSMITH_TEST_TARGETS ${name})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "ROMSMITH_BUILD_DIR=${CMAKE_BINARY_DIR}")
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  set_target_properties(${name} PROPERTIES ROMSMITH_TEST_FOLDER ${CMAKE_CURRENT_SOURCE_DIR}
                                           ROMSMITH_TEST_LIBS "${T_LIBS}"
                                           ROMSMITH_TEST_LABELS_FILE ${file})
  set_property(GLOBAL APPEND PROPERTY ROMSMITH_TESTS ${name})
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# romsmith_finish(): after every area is added, the programs get their families, the tests their
# labels, and the table of test families is checked.
function(romsmith_finish)
  romsmith_compose_families()
  get_property(tests GLOBAL PROPERTY ROMSMITH_TESTS)
  foreach(name ${tests})
    romsmith_write_test_labels(${name})
  endforeach()
  romsmith_check_test_families()
endfunction()

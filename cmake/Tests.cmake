# Every tests/<dir>/tst_*.cpp is one QtTest executable, registered with CTest.
# Tests under tests/main are widget tests (offscreen); all others are core tests.
# A test that cannot run here (for example without root) exits 77: reported as skipped.
file(GLOB SUPPORT_SOURCES CONFIGURE_DEPENDS tests/support/*.cpp tests/support/*.h)
add_library(attestsupport STATIC ${SUPPORT_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/TestSupport.h)
target_link_libraries(attestsupport PUBLIC atcore Qt6::Test)
target_include_directories(attestsupport PUBLIC tests/support)
target_compile_definitions(attestsupport PUBLIC
  ATCONFIG_BUILD_DIR="${CMAKE_BINARY_DIR}")
atconfig_pch(attestsupport USE test.h)
add_library(attestpch_gui OBJECT cmake/pch/stub.cpp)
target_link_libraries(attestpch_gui PRIVATE attestsupport atgui)
atconfig_pch(attestpch_gui USE test.h)

file(GLOB_RECURSE TEST_SOURCES CONFIGURE_DEPENDS tests/*/tst_*.cpp)
foreach(t ${TEST_SOURCES})
  get_filename_component(_tn ${t} NAME_WE)
  get_filename_component(_td ${t} DIRECTORY)
  get_filename_component(_group ${_td} NAME)
  add_executable(${_tn} ${t})
  target_link_libraries(${_tn} PRIVATE attestsupport)
  if(_group STREQUAL "main")
    target_link_libraries(${_tn} PRIVATE atgui)
    atconfig_pch(${_tn} FROM attestpch_gui)
  else()
    atconfig_pch(${_tn} FROM attestsupport)
  endif()
  if(_group STREQUAL "e2e")
    # Run by the namespace scripts beside them, not directly.
    continue()
  endif()
  add_test(NAME ${_group}/${_tn} COMMAND ${_tn})
  set_tests_properties(${_group}/${_tn} PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ATCONFIG_SOURCE_DIR=${CMAKE_SOURCE_DIR};ATCONFIG_BUILD_DIR=${CMAKE_BINARY_DIR}")
endforeach()

# Shell tests: every tests/*/test_*.sh, run with the build folder at hand.
set(NOT_SANITIZED_TESTS util/test_format util/test_include_layers util/test_core_without_widgets
  scripts/test_programs catalogue/test_build_db pkg/test_package scripts/test_guide_images)
file(GLOB_RECURSE SHELL_TESTS CONFIGURE_DEPENDS tests/*/test_*.sh)
foreach(s ${SHELL_TESTS})
  get_filename_component(_sn ${s} NAME_WE)
  get_filename_component(_sd ${s} DIRECTORY)
  get_filename_component(_group ${_sd} NAME)
  # Checks of the sources, the scripts and the package do not run sanitized code: the
  # sanitizer build leaves them to the normal one. The Ansible collection's tests check Python
  # code and playbooks; atconfig-cli, which the playbook drives, runs sanitized in tests/cli.
  if(ATCONFIG_ASAN AND ("${_group}/${_sn}" IN_LIST NOT_SANITIZED_TESTS OR _group STREQUAL "ansible"))
    continue()
  endif()
  add_test(NAME ${_group}/${_sn} COMMAND bash ${s})
  set_tests_properties(${_group}/${_sn} PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 600
    ENVIRONMENT "ATCONFIG_SOURCE_DIR=${CMAKE_SOURCE_DIR};ATCONFIG_BUILD_DIR=${CMAKE_BINARY_DIR}")
  # A flood takes both cores: tests with timeouts beside it would fail for want of time.
  if(_sn STREQUAL "test_cli_flood" OR _sn STREQUAL "test_window_flood")
    set_tests_properties(${_group}/${_sn} PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()

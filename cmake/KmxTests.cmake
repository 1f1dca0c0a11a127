# kmx_test(<name> SOURCES ... [LIBS ...]): a GoogleTest program on the stand-in host,
# usable from any folder under tests/. It sees its own folder and the shared fixtures
# (tests/support) by bare include name, finds the built modules in KMX_MODULE_DIR and
# files written by other programs in tests/fixtures (KMX_FIXTURE_DIR).
function(kmx_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE kmx_standin kmx_test_fixtures GTest::gtest GTest::gtest_main ${T_LIBS})
  target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  get_property(modules GLOBAL PROPERTY KMX_MODULES)
  add_dependencies(${name} ${modules} frame_probe_1 frame_probe_2 frame_probe_3 service_probe kmx_property_lists)
  target_compile_definitions(${name} PRIVATE KMX_MODULE_DIR="${KMX_MODULE_DIR}"
    KMX_PROPERTY_LIST_DIR="${KMX_PROPERTY_LIST_DIR}" KMX_FIXTURE_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
endfunction()

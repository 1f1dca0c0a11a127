# Every test source is built, or said to be left out of this build: a test folder or
# file that a merge drops from the build would otherwise pass unseen, its tests never run.

# kmx_test_left_out(<source>... BECAUSE <why>): these sources of the calling folder are
# knowingly not built in this build (a peer library that only the 64-bit build finds).
function(kmx_test_left_out)
  cmake_parse_arguments(L "" "BECAUSE" "" ${ARGN})
  foreach(source IN LISTS L_UNPARSED_ARGUMENTS)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
    set_property(GLOBAL APPEND PROPERTY KMX_TEST_SOURCES_LEFT_OUT "${source}")
  endforeach()
  message(STATUS "Not built in this build: ${L_UNPARSED_ARGUMENTS} (${L_BECAUSE})")
endfunction()

# The sources of every target defined in `dir` and the folders below it, as absolute paths.
function(kmx_collect_target_sources dir out)
  set(found "")
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    get_target_property(base ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")  # a generator expression: no plain file
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${base}" NORMALIZE)
      list(APPEND found "${source}")
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    kmx_collect_target_sources("${subdir}" below)
    list(APPEND found ${below})
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# kmx_check_test_sources(<root> [EXCLUDE <folder>...]): fails the configure when a C or C++
# source under <root> is compiled by no target of the build and not left out by name.
# Call it once every folder has been added.
function(kmx_check_test_sources root)
  cmake_parse_arguments(C "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources LIST_DIRECTORIES false "${root}/*.cpp" "${root}/*.cc" "${root}/*.c")
  kmx_collect_target_sources("${CMAKE_SOURCE_DIR}" built)
  get_property(left_out GLOBAL PROPERTY KMX_TEST_SOURCES_LEFT_OUT)
  set(orphans "")
  foreach(source IN LISTS sources)
    set(excluded FALSE)
    foreach(folder IN LISTS C_EXCLUDE)
      cmake_path(IS_PREFIX folder "${source}" NORMALIZE excluded)
      if(excluded)
        break()
      endif()
    endforeach()
    if(NOT excluded AND NOT source IN_LIST built AND NOT source IN_LIST left_out)
      list(APPEND orphans "${source}")
    endif()
  endforeach()
  if(orphans)
    list(JOIN orphans "\n  " listed)
    message(FATAL_ERROR "These test sources are built by no target, so their tests would never run "
                        "(a folder missing from its parent's add_subdirectory, or a file missing from "
                        "its kmx_test SOURCES):\n  ${listed}")
  endif()
endfunction()

# Format modules and their dialog resources.
#
# kmx_format(<name> SOURCES ... [DIALOGS <dialog source>] [LIBS ...] [TEST] [PROPERTIES <table>])
#   A format module <name>.KMX with the format support routines, exporting `main`
#   (FormatMain in C++) and importing the host library's routines by name.
# kmx_dialog_resources(<target> <dialog source>)
#   Adds the DLOG and DITL resources of a dialog source (see DialogResourceGen.cmake):
#   to the PE resource section on Windows, as the table the stand-in's GetResource
#   searches on Linux.
if(WIN32)
  enable_language(RC)
endif()

set(KMX_DIALOG_RESOURCE_GEN "${CMAKE_CURRENT_LIST_DIR}/DialogResourceGen.cmake")

function(kmx_dialog_resources target source)
  get_filename_component(source "${source}" ABSOLUTE)
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_dialogs.rc")
  set(cpp "${CMAKE_CURRENT_BINARY_DIR}/${target}_dialogs.cpp")
  add_custom_command(OUTPUT "${rc}" "${cpp}"
    COMMAND "${CMAKE_COMMAND}" -DSOURCE=${source} -DRC=${rc} -DCPP=${cpp} -P "${KMX_DIALOG_RESOURCE_GEN}"
    DEPENDS "${source}" "${KMX_DIALOG_RESOURCE_GEN}"
    COMMENT "Dialog resources of ${target}")
  if(WIN32)
    target_sources(${target} PRIVATE "${rc}")
  else()
    target_sources(${target} PRIVATE "${cpp}")
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/resources/dialogs")
  endif()
endfunction()

function(kmx_format name)
  cmake_parse_arguments(F "" "DIALOGS" "" ${ARGN})
  kmx_module(${name} EXPORT main ENTRY FormatMain ${F_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE kmx_format_support)
  if(F_DIALOGS)
    kmx_dialog_resources(${name} "${F_DIALOGS}")
  endif()
endfunction()

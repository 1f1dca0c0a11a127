# The build functions of the plug-in modules; each module is built with its property
# list, encoded by resources/plugin_properties.py from resources/plugin_properties.txt.
set(KMX_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(KMX_PROPERTY_ENCODER "${CMAKE_CURRENT_LIST_DIR}/../resources/plugin_properties.py")
set(KMX_PROPERTY_TABLE "${CMAKE_CURRENT_LIST_DIR}/../resources/plugin_properties.txt")

# kmx_property_list(<module> <output> [tables...]): encodes a module's property list
# from the module table (and the extra tables given) into <output>.
function(kmx_property_list module output)
  add_custom_command(OUTPUT "${output}"
    COMMAND "${Python3_EXECUTABLE}" "${KMX_PROPERTY_ENCODER}" "${KMX_PROPERTY_TABLE}" ${ARGN}
            --module ${module} --output "${output}"
    DEPENDS "${KMX_PROPERTY_ENCODER}" "${KMX_PROPERTY_TABLE}" ${ARGN}
    COMMENT "Encoding the property list of ${module}"
    VERBATIM)
endfunction()

# kmx_module(<name> EXPORT <exported name> ENTRY <C++ function> SOURCES ... [LIBS ...] [TEST]
#            [PROPERTIES <table>])
# Builds one plug-in module file <name>.KMX. Only the one entry point is exported:
# on Windows through a generated .def file (export = function), on Linux through the
# assembler label that the entry's declaration carries. The module carries its property
# list, found by its name in the module table (or in the extra table PROPERTIES names):
# on Windows as resource PIPL 16000, language 1033; on Linux as section .kmx_pipl.
function(kmx_module name)
  cmake_parse_arguments(M "TEST" "EXPORT;ENTRY;PROPERTIES" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${M_SOURCES})
  set(KMX_PROPERTY_LIST_FILE "${CMAKE_CURRENT_BINARY_DIR}/${name}.pipl.bin")
  kmx_property_list(${name} "${KMX_PROPERTY_LIST_FILE}" ${M_PROPERTIES})
  if(WIN32)
    set(attach "${CMAKE_CURRENT_BINARY_DIR}/${name}.pipl.rc")
    configure_file("${KMX_CMAKE_DIR}/property_list.rc.in" "${attach}" @ONLY)
  else()
    set(attach "${CMAKE_CURRENT_BINARY_DIR}/${name}.pipl.c")
    configure_file("${KMX_CMAKE_DIR}/property_list_section.c.in" "${attach}" @ONLY)
  endif()
  set_source_files_properties("${attach}" PROPERTIES OBJECT_DEPENDS "${KMX_PROPERTY_LIST_FILE}")
  target_sources(${name} PRIVATE "${attach}" "${KMX_PROPERTY_LIST_FILE}")
  set_target_properties(${name} PROPERTIES KMX_PROPERTY_LIST "${KMX_PROPERTY_LIST_FILE}")
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".KMX"
    LIBRARY_OUTPUT_DIRECTORY "${KMX_MODULE_DIR}"
    RUNTIME_OUTPUT_DIRECTORY "${KMX_MODULE_DIR}")
  target_link_libraries(${name} PRIVATE ${M_LIBS})
  set_target_properties(${name} PROPERTIES KMX_EXPORT "${M_EXPORT}")
  if(WIN32)
    set(def "${CMAKE_CURRENT_BINARY_DIR}/${name}.def")
    # Written only when its text changes, so that a configure does not relink every module.
    file(CONFIGURE OUTPUT "${def}" CONTENT "LIBRARY ${name}.KMX\nEXPORTS\n    ${M_EXPORT} = ${M_ENTRY}\n" @ONLY)
    target_sources(${name} PRIVATE "${def}")
    target_link_options(${name} PRIVATE -static-libgcc -static-libstdc++ -static -s -Wl,--no-insert-timestamp)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_NAME "${name}" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib"
      ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/implib")
  elseif(NOT KMX_FUZZ)
    # (clang's sanitizer runtimes come from the fuzzing program, not from the module)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  # Test modules (built only for the stand-in) are not deliverables.
  if(NOT M_TEST)
    set_property(GLOBAL APPEND PROPERTY KMX_MODULES ${name})
  endif()
endfunction()

# kmx_effect(<name> SOURCES ... [TEST] [PROPERTIES <table>]): an effect module with the
# shared effect frame.
function(kmx_effect name)
  kmx_module(${name} EXPORT main ENTRY EffectMain ${ARGN})
  target_link_libraries(${name} PRIVATE kmx_frame)
endfunction()

# kmx_import_library(<target> <def file> <dll name>): an INTERFACE target that links the
# import library of <dll name>, made by dlltool from our own list of its names (Windows).
function(kmx_import_library target def dll)
  find_program(KMX_DLLTOOL i686-w64-mingw32-dlltool REQUIRED)
  string(REGEX REPLACE "\\.[^.]*$" "" stem "${dll}")
  set(implib "${CMAKE_CURRENT_BINARY_DIR}/lib${stem}.a")
  add_custom_command(OUTPUT "${implib}"
    COMMAND "${KMX_DLLTOOL}" --input-def "${def}" --dllname ${dll} --output-lib "${implib}"
    DEPENDS "${def}"
    COMMENT "Import library of ${dll}")
  add_custom_target(${target}_implib DEPENDS "${implib}")
  add_library(${target} INTERFACE)
  target_link_libraries(${target} INTERFACE "${implib}")
  add_dependencies(${target} ${target}_implib)
endfunction()

# kmx_general(<name> EXPORT <exported name> SOURCES ... [LIBS ...] [TEST] [PROPERTIES <table>])
# A general plug-in with the shared general entry. Its source defines the export (the
# entry name its property list gives, e.g. GPMain_layerout), which passes the host's
# arguments to GeneralPluginMain; it imports from the host program and the host library.
function(kmx_general name)
  cmake_parse_arguments(G "" "EXPORT" "" ${ARGN})
  kmx_module(${name} EXPORT ${G_EXPORT} ENTRY ${G_EXPORT} ${G_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE kmx_general_entry)
endfunction()

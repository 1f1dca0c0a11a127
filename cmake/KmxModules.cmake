# kmx_module(<name> EXPORT <exported name> ENTRY <C++ function> SOURCES ... [LIBS ...] [TEST])
# Builds one plug-in module file <name>.KMX. Only the one entry point is exported:
# on Windows through a generated .def file (export = function), on Linux through the
# assembler label that the entry's declaration carries.
function(kmx_module name)
  cmake_parse_arguments(M "TEST" "EXPORT;ENTRY" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${M_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".KMX"
    LIBRARY_OUTPUT_DIRECTORY "${KMX_MODULE_DIR}"
    RUNTIME_OUTPUT_DIRECTORY "${KMX_MODULE_DIR}")
  target_link_libraries(${name} PRIVATE ${M_LIBS})
  set_target_properties(${name} PROPERTIES KMX_EXPORT "${M_EXPORT}")
  if(WIN32)
    set(def "${CMAKE_CURRENT_BINARY_DIR}/${name}.def")
    file(WRITE "${def}" "LIBRARY ${name}.KMX\nEXPORTS\n    ${M_EXPORT} = ${M_ENTRY}\n")
    target_sources(${name} PRIVATE "${def}")
    target_link_options(${name} PRIVATE -static-libgcc -static-libstdc++ -static -s -Wl,--no-insert-timestamp)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_NAME "${name}" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib"
      ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/implib")
  else()
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  # Test modules (built only for the stand-in) are not deliverables.
  if(NOT M_TEST)
    set_property(GLOBAL APPEND PROPERTY KMX_MODULES ${name})
  endif()
endfunction()

# kmx_effect(<name> SOURCES ...): an effect module with the shared effect frame.
function(kmx_effect name)
  cmake_parse_arguments(E "TEST" "" "SOURCES;LIBS" ${ARGN})
  set(test_flag)
  if(E_TEST)
    set(test_flag TEST)
  endif()
  kmx_module(${name} EXPORT main ENTRY EffectMain SOURCES ${E_SOURCES} LIBS kmx_frame ${E_LIBS} ${test_flag})
endfunction()

# cmake -DOBJDUMP=... -DFILE=module.KMX -DEXPORT=main -DCHECKER=pipl_check
#       -DPROPERTY_LIST=module.pipl.bin -P CheckKmx.cmake
cmake_policy(SET CMP0057 NEW)
# A deliverable is a PE32 i386 DLL that carries its property list (resource PIPL 16000,
# language 1033, the expected bytes), exports exactly the entry point the list names
# and imports only Windows system libraries and the host's own modules.
execute_process(COMMAND "${CHECKER}" "${FILE}" "${PROPERTY_LIST}"
  OUTPUT_VARIABLE entry ERROR_VARIABLE problem RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${problem}")
endif()
if(NOT entry STREQUAL EXPORT)
  message(FATAL_ERROR "${FILE}: its property list names the entry ${entry}, the build exports ${EXPORT}")
endif()

execute_process(COMMAND "${OBJDUMP}" -p "${FILE}" OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump could not read ${FILE}")
endif()
if(NOT dump MATCHES "file format pei-i386")
  message(FATAL_ERROR "${FILE} is not a PE32 i386 file")
endif()
if(NOT dump MATCHES "Characteristics 0x[0-9a-f]+\n([^\n]*\n)*[ \t]+DLL\n")
  message(FATAL_ERROR "${FILE} is not a DLL")
endif()

# Exported names: the lines "[   0] name" of the name pointer table.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]+\\[ *[0-9]+\\] [^\n]+\n)*)" table "${dump}")
string(REGEX MATCHALL "\\] [^\n]+" entries "${CMAKE_MATCH_1}")
set(names)
foreach(entry ${entries})
  string(REGEX REPLACE "^\\] " "" name "${entry}")
  list(APPEND names "${name}")
endforeach()
if(NOT "${names}" STREQUAL "${EXPORT}")
  message(FATAL_ERROR "${FILE} exports [${names}], expected exactly [${EXPORT}]")
endif()

set(allowed kernel32.dll msvcrt.dll user32.dll gdi32.dll comdlg32.dll kinehost1.dll kinehost.exe)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(import ${imports})
  string(REGEX REPLACE "^DLL Name: " "" dll "${import}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" lower)
  if(NOT lower IN_LIST allowed)
    message(FATAL_ERROR "${FILE} imports ${dll}")
  endif()
endforeach()
message(STATUS "${FILE}: PE32 i386 DLL exporting ${EXPORT}, with its property list")

# cmake -DFILE=module.KMX -DBYTES=resource.bin -DTYPE=PICT -P CheckResourceBytes.cmake
# A module carries a resource of type TYPE whose data are the bytes of BYTES, as stored:
# the type's name (UTF-16, as the resource directory names it) and the data both occur
# in the file.
cmake_minimum_required(VERSION 3.25)
file(READ "${FILE}" module HEX)
file(READ "${BYTES}" data HEX)
string(FIND "${module}" "${data}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${FILE} does not carry the bytes of ${BYTES}")
endif()
string(HEX "${TYPE}" type_hex)
string(REGEX REPLACE "(..)" "\\100" type_utf16 "${type_hex}")
string(FIND "${module}" "${type_utf16}" type_at)
if(type_at EQUAL -1)
  message(FATAL_ERROR "${FILE} names no resource type ${TYPE}")
endif()
message(STATUS "${FILE}: ${TYPE} resource of ${BYTES} found")

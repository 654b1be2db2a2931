# Checks that the shared library exports the eight functions of namespace
# DORevEdo and no other function.
#   cmake -DLIB=<library> -DFORMAT=pe|elf -DTOOL=<objdump or nm> -P CheckExports.cmake
set(expected
  _ZN8DORevEdo12zaZadIveInit
  _ZN8DORevEdo15zaZadIveConnect
  _ZN8DORevEdo18zaZadIveDisconnect
  _ZN8DORevEdo12zaZadIveFini
  _ZN8DORevEdo18zaZadIveGetService
  _ZN8DORevEdo18qkCmdSetServerTime
  _ZN8DORevEdo14qkCmdGetNotify
  _ZN8DORevEdo19zaZadIveFireUIEvent)

if(FORMAT STREQUAL "pe")
  execute_process(COMMAND ${TOOL} -p ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} -p ${LIB} failed: ${rc}")
  endif()
  # The name table: lines "\t[   0] name" after "[Ordinal/Name Pointer] Table".
  string(FIND "${out}" "[Ordinal/Name Pointer] Table" at)
  if(at LESS 0)
    message(FATAL_ERROR "${LIB} has no export name table")
  endif()
  string(SUBSTRING "${out}" ${at} -1 out)
  string(FIND "${out}" "\n\n" end)
  if(end GREATER 0)
    string(SUBSTRING "${out}" 0 ${end} out)
  endif()
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${out}")
  set(names)
  foreach(row ${rows})
    string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${row}")
    list(APPEND names "${name}")
  endforeach()
else()
  execute_process(COMMAND ${TOOL} -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} -D ${LIB} failed: ${rc}")
  endif()
  # Functions: " T name" (text) and " W name" (weak); data and the like
  # are not the library's face.
  string(REGEX MATCHALL "[0-9a-f]+ [TW] [^\n]+" rows "${out}")
  set(names)
  foreach(row ${rows})
    string(REGEX REPLACE "^[0-9a-f]+ [TW] " "" name "${row}")
    list(APPEND names "${name}")
  endforeach()
endif()

foreach(prefix ${expected})
  set(found FALSE)
  foreach(name ${names})
    string(FIND "${name}" "${prefix}E" pos)
    if(pos EQUAL 0)
      set(found TRUE)
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "${LIB} does not export ${prefix}; exports: ${names}")
  endif()
endforeach()
list(LENGTH names count)
if(NOT count EQUAL 8)
  message(FATAL_ERROR "${LIB} exports ${count} functions, not the eight: ${names}")
endif()
message(STATUS "${LIB}: the eight DORevEdo functions and nothing else")

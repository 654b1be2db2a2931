# Checks that the shared library exports the eight functions of namespace
# DORevEdo (in the DLL at their fixed ordinals 1 to 8), every function that
# the C header declares, and no other function.
#   cmake -DLIB=<library> -DFORMAT=pe|elf -DTOOL=<objdump or nm> -DHEADER=<ZAZadIve_c.h>
#         -P CheckExports.cmake
set(expected_cxx
  _ZN8DORevEdo12zaZadIveFini:1
  _ZN8DORevEdo12zaZadIveInit:2
  _ZN8DORevEdo14qkCmdGetNotify:3
  _ZN8DORevEdo15zaZadIveConnect:4
  _ZN8DORevEdo18qkCmdSetServerTime:5
  _ZN8DORevEdo18zaZadIveDisconnect:6
  _ZN8DORevEdo18zaZadIveGetService:7
  _ZN8DORevEdo19zaZadIveFireUIEvent:8)

file(READ "${HEADER}" header)
string(REGEX MATCHALL "ZAZ_C_API[^;(]*ZAZ_CALL[ \n]+zaz_[a-z_]+\\(" decls "${header}")
set(expected_c)
foreach(decl ${decls})
  string(REGEX REPLACE ".*(zaz_[a-z_]+)\\($" "\\1" name "${decl}")
  list(APPEND expected_c ${name})
endforeach()
list(LENGTH expected_c c_count)
if(c_count LESS 20)
  message(FATAL_ERROR "${HEADER}: only ${c_count} functions found: ${expected_c}")
endif()

# names: the exported functions; ordinals: for PE, the ordinal of each.
set(names)
set(ordinals)
if(FORMAT STREQUAL "pe")
  execute_process(COMMAND ${TOOL} -p ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} -p ${LIB} failed: ${rc}")
  endif()
  string(REGEX MATCH "Ordinal Base[ \t]+([0-9]+)" base_line "${out}")
  set(base ${CMAKE_MATCH_1})
  # The name table: lines "\t[   0] name" after "[Ordinal/Name Pointer] Table",
  # the number being the ordinal less the base.
  string(FIND "${out}" "[Ordinal/Name Pointer] Table" at)
  if(at LESS 0 OR base STREQUAL "")
    message(FATAL_ERROR "${LIB} has no export name table")
  endif()
  string(SUBSTRING "${out}" ${at} -1 out)
  string(FIND "${out}" "\n\n" end)
  if(end GREATER 0)
    string(SUBSTRING "${out}" 0 ${end} out)
  endif()
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${out}")
  foreach(row ${rows})
    string(REGEX REPLACE "^\\[ *([0-9]+)\\] (.*)$" "\\1" index "${row}")
    string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${row}")
    math(EXPR ordinal "${index} + ${base}")
    list(APPEND names "${name}")
    list(APPEND ordinals ${ordinal})
  endforeach()
else()
  execute_process(COMMAND ${TOOL} -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} -D ${LIB} failed: ${rc}")
  endif()
  # Functions: " T name" (text) and " W name" (weak); data and the like
  # are not the library's face.
  string(REGEX MATCHALL "[0-9a-f]+ [TW] [^\n]+" rows "${out}")
  foreach(row ${rows})
    string(REGEX REPLACE "^[0-9a-f]+ [TW] " "" name "${row}")
    list(APPEND names "${name}")
  endforeach()
endif()

# The index in names of the export that is prefix (exact) or starts with
# prefix followed by "E" (a mangled name), -1 when there is none.
function(find_export prefix exact out_var)
  set(i 0)
  foreach(name ${names})
    if(exact AND name STREQUAL prefix)
      set(${out_var} ${i} PARENT_SCOPE)
      return()
    endif()
    string(FIND "${name}" "${prefix}E" pos)
    if(NOT exact AND pos EQUAL 0)
      set(${out_var} ${i} PARENT_SCOPE)
      return()
    endif()
    math(EXPR i "${i} + 1")
  endforeach()
  set(${out_var} -1 PARENT_SCOPE)
endfunction()

foreach(entry ${expected_cxx})
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 prefix)
  list(GET parts 1 pinned)
  find_export(${prefix} FALSE i)
  if(i LESS 0)
    message(FATAL_ERROR "${LIB} does not export ${prefix}; exports: ${names}")
  endif()
  if(FORMAT STREQUAL "pe")
    list(GET ordinals ${i} ordinal)
    if(NOT ordinal EQUAL pinned)
      message(FATAL_ERROR "${LIB} exports ${prefix} at ordinal ${ordinal}, not ${pinned}")
    endif()
  endif()
endforeach()
foreach(name ${expected_c})
  find_export(${name} TRUE i)
  if(i LESS 0)
    message(FATAL_ERROR "${LIB} does not export ${name} (declared in ${HEADER}); exports: ${names}")
  endif()
  if(FORMAT STREQUAL "pe")
    list(GET ordinals ${i} ordinal)
    if(ordinal LESS_EQUAL 8)
      message(FATAL_ERROR "${LIB} exports ${name} at ordinal ${ordinal}, one of the eight")
    endif()
  endif()
endforeach()
list(LENGTH names count)
math(EXPR want "8 + ${c_count}")
if(NOT count EQUAL want)
  message(FATAL_ERROR "${LIB} exports ${count} functions, not the ${want} expected: ${names}")
endif()
message(STATUS "${LIB}: the eight DORevEdo functions, the ${c_count} C ones, and nothing else")

# The DLL for hosts of the MSVC toolchain (cl, clang-cl, lld-link): an
# import library in their format, made from the module definition by
# llvm-dlltool, installed beside the definition itself. MinGW's
# libZAZadIve.dll.a serves MinGW hosts only.
if(NOT WIN32)
  return()
endif()
find_program(ZAZ_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
if(NOT ZAZ_DLLTOOL)
  message(STATUS "llvm-dlltool not found: no MSVC import library")
  return()
endif()
set(ZAZ_MSVC_IMPORT_LIB ${CMAKE_BINARY_DIR}/msvc/ZAZadIve.lib)
add_custom_command(OUTPUT ${ZAZ_MSVC_IMPORT_LIB}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/msvc
  COMMAND ${ZAZ_DLLTOOL} -m i386 -d ${PROJECT_SOURCE_DIR}/svc/ZAZadIve.def -l ${ZAZ_MSVC_IMPORT_LIB}
  DEPENDS ${PROJECT_SOURCE_DIR}/svc/ZAZadIve.def VERBATIM)
add_custom_target(zaz_msvc_import_lib ALL DEPENDS ${ZAZ_MSVC_IMPORT_LIB})

# What a host needs, under a prefix: the library (with the Win32 layer on
# Linux), the host's headers, the MFC-compatible layer for CString, the two
# tools, and the package files that find_package(ZAZadIve) and pkg-config
# read.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZAZ_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZAZadIve)
set(ZAZ_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/ZAZadIve)

set(ZAZ_EXPORTED_TARGETS ZAZadIve zaz_afx)
if(NOT WIN32)
  list(APPEND ZAZ_EXPORTED_TARGETS zaz_posix)
endif()
install(TARGETS ${ZAZ_EXPORTED_TARGETS} EXPORT ZAZadIveTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

install(DIRECTORY include/ DESTINATION ${ZAZ_INCLUDE_DIR} FILES_MATCHING PATTERN "*.h")
install(DIRECTORY platform/afx/ DESTINATION ${ZAZ_INCLUDE_DIR} FILES_MATCHING PATTERN "*.h")
if(NOT WIN32)
  # A folder of their own, which only ZAZadIve's targets add: they never
  # shadow a system's windows.h for the rest of a host's sources.
  install(FILES platform/posix/windows.h platform/posix/direct.h platform/posix/rpc.h
    platform/posix/objbase.h platform/posix/wininet.h DESTINATION ${ZAZ_INCLUDE_DIR}/posix)
endif()

foreach(tool qkcmd qkcmd-server)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

if(WIN32)
  # The exports pass CString and are GCC-mangled: a host is built by the same
  # MinGW g++, and with its runtime linked in, as the DLL is, so that it needs
  # no runtime DLL beside it.
  set_property(TARGET ZAZadIve APPEND PROPERTY INTERFACE_LINK_OPTIONS
    "$<INSTALL_INTERFACE:-static-libgcc;-static-libstdc++;-static>")
endif()

if(WIN32)
  # The C interface for other toolchains: the module definition, from which
  # any of them makes an import library, and the MSVC-format one made here.
  install(FILES svc/ZAZadIve.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(TARGET zaz_msvc_import_lib)
    install(FILES ${ZAZ_MSVC_IMPORT_LIB} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endif()

if(WIN32)
  set(ZAZ_PACKAGE_FOR_WINDOWS TRUE)
else()
  set(ZAZ_PACKAGE_FOR_WINDOWS FALSE)
endif()
install(EXPORT ZAZadIveTargets NAMESPACE ZAZadIve:: DESTINATION ${ZAZ_PACKAGE_DIR})
configure_package_config_file(cmake/ZAZadIveConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ZAZadIveConfig.cmake INSTALL_DESTINATION ${ZAZ_PACKAGE_DIR})
# Before 1.0 a new minor version may break a host: only the same one matches.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ZAZadIveConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ZAZadIveConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/ZAZadIveConfigVersion.cmake DESTINATION ${ZAZ_PACKAGE_DIR})

if(WIN32)
  set(ZAZ_PC_CFLAGS "-I\${includedir}/ZAZadIve")
  # The import library by its path: -static would make -lZAZadIve look for a
  # static library only.
  set(ZAZ_PC_LIBS "\${libdir}/libZAZadIve.dll.a \${libdir}/libzaz_afx.a -luser32 -lkernel32 -static-libgcc -static-libstdc++ -static")
else()
  set(ZAZ_PC_CFLAGS "-I\${includedir}/ZAZadIve -I\${includedir}/ZAZadIve/posix")
  set(ZAZ_PC_LIBS "-L\${libdir} -Wl,-rpath,\${libdir} -lZAZadIve -lzaz_afx -lzaz_posix")
endif()
# Relative to the file itself, so that the prefix given to cmake --install
# holds, wherever that is.
file(RELATIVE_PATH ZAZ_PC_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" ZAZ_PC_PREFIX "${ZAZ_PC_PREFIX}")
configure_file(cmake/ZAZadIve.pc.in ${CMAKE_CURRENT_BINARY_DIR}/ZAZadIve.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ZAZadIve.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Python module (ctypes, nothing to compile), ready for
# pip install --no-build-isolation PREFIX/share/ZAZadIve/python. It records
# where the library went, so that, installed, it finds it without
# ZAZADIVE_LIBRARY.
set(ZAZ_PYTHON_DIR ${CMAKE_INSTALL_DATADIR}/ZAZadIve/python)
install(DIRECTORY python/ DESTINATION ${ZAZ_PYTHON_DIR}
  PATTERN "__pycache__" EXCLUDE PATTERN "*.pyc" EXCLUDE PATTERN "*.egg-info" EXCLUDE
  PATTERN "build" EXCLUDE)
if(WIN32)
  set(ZAZ_PYTHON_LIBRARY_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(ZAZ_PYTHON_LIBRARY_DIR ${CMAKE_INSTALL_LIBDIR})
endif()
install(CODE "
  set(module \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ZAZ_PYTHON_DIR}/zazadive/_installed.py\")
  message(STATUS \"Installing: \${module}\")
  file(WRITE \"\${module}\" \"# Written by cmake --install: where the library is.\\nLIBRARY_DIR = r'\${CMAKE_INSTALL_PREFIX}/${ZAZ_PYTHON_LIBRARY_DIR}'\\n\")
")

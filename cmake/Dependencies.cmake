# Third-party libraries, all from Debian. Header-only ones are used the same
# way on both targets; the cross build sees them through a folder of links
# so that the native include folder never enters it.
add_library(zaz_deps INTERFACE)
target_compile_definitions(zaz_deps INTERFACE SPDLOG_HEADER_ONLY FMT_HEADER_ONLY SPDLOG_FMT_EXTERNAL)

set(ZAZ_HEADER_ONLY_DIR "${CMAKE_BINARY_DIR}/header-only")
file(MAKE_DIRECTORY "${ZAZ_HEADER_ONLY_DIR}")
foreach(item spdlog fmt CLI nlohmann httplib.h)
  if(EXISTS "/usr/include/${item}" AND NOT EXISTS "${ZAZ_HEADER_ONLY_DIR}/${item}")
    file(CREATE_LINK "/usr/include/${item}" "${ZAZ_HEADER_ONLY_DIR}/${item}" SYMBOLIC)
  endif()
endforeach()
add_library(zaz_header_only INTERFACE)
target_include_directories(zaz_header_only SYSTEM INTERFACE "${ZAZ_HEADER_ONLY_DIR}")
target_compile_definitions(zaz_header_only INTERFACE SPDLOG_HEADER_ONLY FMT_HEADER_ONLY SPDLOG_FMT_EXTERNAL)
target_link_libraries(zaz_deps INTERFACE zaz_header_only)

if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)  # the DLL carries zlib inside
endif()
find_package(ZLIB REQUIRED)
target_link_libraries(zaz_deps INTERFACE ZLIB::ZLIB)

# libdeflate inflates whole buffers about twice as fast as zlib; the cross
# build has no Debian package of it and keeps zlib.
if(NOT WIN32)
  find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
  find_library(LIBDEFLATE_LIBRARY deflate REQUIRED)
  add_library(zaz_libdeflate INTERFACE)
  target_include_directories(zaz_libdeflate SYSTEM INTERFACE "${LIBDEFLATE_INCLUDE_DIR}")
  target_link_libraries(zaz_libdeflate INTERFACE "${LIBDEFLATE_LIBRARY}")
  target_compile_definitions(zaz_libdeflate INTERFACE ZAZ_HAVE_LIBDEFLATE)
endif()

find_package(Threads REQUIRED)
if(WIN32)
  target_compile_definitions(zaz_deps INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  target_link_libraries(zaz_deps INTERFACE wininet ole32 rpcrt4 user32 kernel32 ws2_32)
else()
  find_package(CURL REQUIRED)
  find_library(UUID_LIBRARY uuid REQUIRED)
  target_link_libraries(zaz_deps INTERFACE CURL::libcurl ${UUID_LIBRARY} Threads::Threads)
endif()

# GoogleTest: the installed package natively, its sources for the cross build.
if(ZAZ_BUILD_TESTS)
  if(WIN32)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()

# Warnings and sanitizers shared by every target of the project.
add_library(zaz_warnings INTERFACE)
target_compile_options(zaz_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
  -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(zaz_warnings INTERFACE -Wduplicated-cond -Wlogical-op)
endif()
# Fields marked ZAZ_GUARDED_BY are checked against their locks (support/Mutex.h).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(zaz_warnings INTERFACE -Wthread-safety -Werror=thread-safety)
endif()

if(ZAZ_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -g -O1)
  add_link_options(-fsanitize=thread)
elseif(ZAZ_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g -O1)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT ZAZ_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ZAZ_SANITIZE must be thread, address or empty")
endif()

# Fuzzers: coverage for the whole library, with ASan and UBSan to catch what
# the inputs break.
if(ZAZ_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -g)
  add_link_options(-fsanitize=address,undefined)
endif()

# The library is built in layers, each folder one static library:
#
#   svc        the service, the exports and the host's channel
#   task       the command task: request, decoding, cache
#   transport  the asynchronous HTTP handler over WinInet
#   support    threads, queues, locks and buffers
#   outside    the log and the decoder taken in from outside
#   platform/  the Win32 subset (Linux) and the MFC-compatible layer
#
# A layer sees its own folder and the layers below it, never one above: it
# compiles against a folder of its own that holds a single link, named after
# the folder, to the sources. "task/CmdTask.h" is found from task and svc,
# and from transport not at all, so a call that runs back up has to go
# through an interface of the lower layer (IRunTarget, ITaskService).
#
# A layer's sources are the .cpp files of its folder and of the folders
# inside it (svc/capi holds the C interface), so a unit moved one folder
# down stays in its layer.

set(ZAZ_LAYER_ROOT "${CMAKE_BINARY_DIR}/layers")

# zaz_add_layer(FOLDER [BELOW lower-layer-target...] [EXCLUDE source...])
function(zaz_add_layer folder)
  cmake_parse_arguments(L "" "" "BELOW;EXCLUDE" ${ARGN})
  set(name zaz_${folder})
  set(root "${ZAZ_LAYER_ROOT}/${folder}")
  file(MAKE_DIRECTORY "${root}")
  file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
  foreach(excluded ${L_EXCLUDE})
    list(REMOVE_ITEM sources "${PROJECT_SOURCE_DIR}/${folder}/${excluded}")
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${root}" "${PROJECT_SOURCE_DIR}/include")
  target_compile_definitions(${name} PUBLIC ZAZADIVE_BUILDING)
  target_link_libraries(${name} PUBLIC ${L_BELOW} zaz_afx zaz_deps PRIVATE zaz_warnings)
  if(NOT WIN32)
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
  endif()
endfunction()

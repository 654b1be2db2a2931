# The one version of the project, PROJECT_VERSION, as the library reports it
# (zaz_version, through a generated header) and as Windows shows it (a
# version resource on the DLL and on each program).

set(ZAZ_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/ZAZadIveVersion.h.in
  ${ZAZ_GENERATED_DIR}/ZAZadIveVersion.h @ONLY)

# zaz_add_version_resource(TARGET DESCRIPTION): a VERSIONINFO resource with
# the project's version, the description and the target's file name,
# compiled by the toolchain's resource compiler. Windows only; elsewhere it
# does nothing.
function(zaz_add_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  if(type STREQUAL "SHARED_LIBRARY")
    set(ZAZ_RC_TYPE VFT_DLL)
    set(ZAZ_RC_FILE ${name}.dll)
  else()
    set(ZAZ_RC_TYPE VFT_APP)
    set(ZAZ_RC_FILE ${name}.exe)
  endif()
  set(ZAZ_RC_NAME ${name})
  set(ZAZ_RC_DESCRIPTION "${description}")
  set(rc ${ZAZ_GENERATED_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionInfo.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# quorvil_add_version_resource(<target> <description>): on Windows, compiles a VERSIONINFO
# resource into the DLL <target>, so that a user (Explorer's Properties > Details) or a host
# (GetFileVersionInfo) can tell which build was loaded. Elsewhere it does nothing. The fields:
#   FileVersion, ProductVersion  PROJECT_VERSION (from include/quorvil.h), as text and as the
#                                numeric MAJOR,MINOR,PATCH,0 of the fixed part
#   ProductName                  Quorvil
#   FileDescription              <description>
#   LegalCopyright               the Copyright line of LICENSE
#   OriginalFilename             the DLL's file name; InternalName, the target's name
# The resource is data: it adds no export and no import.
include_guard(GLOBAL)

if(WIN32)
  # windres (CMAKE_RC_COMPILER of the mingw toolchains) compiles the .rc files.
  enable_language(RC)
endif()

set(QUORVIL_VERSION_RESOURCE_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/version.rc.in")

function(quorvil_add_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" copyright REGEX "^Copyright " LIMIT_COUNT 1)
  if(copyright STREQUAL "")
    message(FATAL_ERROR "LICENSE has no Copyright line for the version resource of ${target}")
  endif()
  # Quotes in resource strings are doubled.
  string(REPLACE "\"" "\"\"" QUORVIL_RC_COPYRIGHT "${copyright}")
  string(REPLACE "\"" "\"\"" QUORVIL_RC_DESCRIPTION "${description}")
  set(QUORVIL_RC_INTERNAL_NAME "${target}")
  # OriginalFilename is the target's file name, known only at generation time: configure_file
  # fills in the rest and file(GENERATE) the generator expression.
  set(QUORVIL_RC_FILE_NAME "$<TARGET_FILE_NAME:${target}>")
  set(stage "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc.in")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
  configure_file("${QUORVIL_VERSION_RESOURCE_TEMPLATE}" "${stage}" @ONLY)
  file(GENERATE OUTPUT "${rc}" INPUT "${stage}")
  target_sources(${target} PRIVATE "${rc}")
  # For the test that reads the resource back (tests/binaries).
  set_target_properties(${target} PROPERTIES QUORVIL_FILE_DESCRIPTION "${description}")
endfunction()

# One archive per platform, made by cpack from the install rules: the two libraries (on Windows
# the DLLs and their import libraries), the headers, the CMake and pkg-config package files, the README
# and the licence. The name says the platform and the bitness, for example
# quorvil-1.0.0-windows-x86.zip or quorvil-1.0.0-linux-armhf.tar.gz, so that nobody puts the
# 64-bit DLL beside a 32-bit host (Windows reports that as error 193).
if(WIN32)
  set(QUORVIL_PACKAGE_SYSTEM windows)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(QUORVIL_PACKAGE_ARCH x64)
  else()
    set(QUORVIL_PACKAGE_ARCH x86)
  endif()
  set(CPACK_GENERATOR ZIP)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}" QUORVIL_PACKAGE_SYSTEM)
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" QUORVIL_PACKAGE_ARCH)
  if(QUORVIL_PACKAGE_ARCH STREQUAL "amd64")
    set(QUORVIL_PACKAGE_ARCH x86_64)
  elseif(QUORVIL_PACKAGE_ARCH STREQUAL "arm64")
    set(QUORVIL_PACKAGE_ARCH aarch64)
  elseif(QUORVIL_PACKAGE_ARCH MATCHES "^armv7")
    set(QUORVIL_PACKAGE_ARCH armhf)  # the name Debian and Raspberry Pi OS give the port
  endif()
  set(CPACK_GENERATOR TGZ)
endif()

install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(WIN32)
  # For hosts built with MSVC: lib /def:quorvil.def /machine:x86 (or x64) makes quorvil.lib.
  install(FILES src/quorvil.def src/quorvil_ext.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

set(CPACK_PACKAGE_NAME quorvil)
set(CPACK_PACKAGE_VENDOR "Quorvil")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_FILE_NAME
  "quorvil-${PROJECT_VERSION}-${QUORVIL_PACKAGE_SYSTEM}-${QUORVIL_PACKAGE_ARCH}")
# Archives get pkg-config files that find their prefix from their own place.
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/QuorvilCPackOptions.cmake")
include(CPack)

# Run by the install step (see python/CMakeLists.txt) with CMAKE_INSTALL_PREFIX set: writes
# quorvil/_installed.py, the path from the installed package to the installed library.
#   QUORVIL_PACKAGE_DIR, QUORVIL_LIBRARY_DIR  relative to the prefix, or absolute
#   QUORVIL_RECORD                            scratch file in the build tree
foreach(dir QUORVIL_PACKAGE_DIR QUORVIL_LIBRARY_DIR)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()
file(RELATIVE_PATH relative "${QUORVIL_PACKAGE_DIR}" "${QUORVIL_LIBRARY_DIR}")
if(relative STREQUAL "")
  set(relative ".")
endif()
file(WRITE "${QUORVIL_RECORD}"
  "# Written by CMake's install: the directory of the Quorvil library, relative to this package.\n"
  "LIBRARY_DIR = \"${relative}\"\n")
# file(INSTALL) honours DESTDIR and adds the file to the install manifest.
file(INSTALL "${QUORVIL_RECORD}" DESTINATION "${QUORVIL_PACKAGE_DIR}")

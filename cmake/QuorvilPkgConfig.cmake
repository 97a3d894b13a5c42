# Writes quorvil.pc and quorvil_ext.pc into <prefix>/<libdir>/pkgconfig at install time (run by
# the install rule of cmake/QuorvilInstall.cmake, with the templates, a staging directory, the
# library and include directories, the description and the version set).
#
# An install knows its prefix, so its files name it: pkg-config then prints plain paths
# (-I/opt/quorvil/include -L/opt/quorvil/lib), not ones through the pkgconfig directory
# (/opt/quorvil/lib/pkgconfig/../../include), which would also end up in any rpath made from
# them. An archive (cpack sets QUORVIL_PC_RELOCATABLE, see cmake/QuorvilPackaging.cmake) is
# unpacked wherever its user likes: its files find their prefix from their own place
# (${pcfiledir}/../..), and `pkg-config --define-prefix` turns that into plain paths; so does it
# for an installed tree that was moved.
cmake_minimum_required(VERSION 3.25)

if(DEFINED ENV{QUORVIL_PC_RELOCATABLE} AND NOT IS_ABSOLUTE "${QUORVIL_PC_LIBDIR}")
  file(RELATIVE_PATH up "/root/${QUORVIL_PC_LIBDIR}/pkgconfig" "/root")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(QUORVIL_PC_PREFIX "\${pcfiledir}/${up}")
else()
  get_filename_component(QUORVIL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
  string(REGEX REPLACE "(.)/+$" "\\1" QUORVIL_PC_PREFIX "${QUORVIL_PC_PREFIX}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${QUORVIL_PC_${kind}}")
    set(QUORVIL_PC_${kind}_PATH "${QUORVIL_PC_${kind}}")
  else()
    set(QUORVIL_PC_${kind}_PATH "\${prefix}/${QUORVIL_PC_${kind}}")
  endif()
endforeach()
if(IS_ABSOLUTE "${QUORVIL_PC_LIBDIR}")
  set(destination "${QUORVIL_PC_LIBDIR}/pkgconfig")
else()
  set(destination "${CMAKE_INSTALL_PREFIX}/${QUORVIL_PC_LIBDIR}/pkgconfig")
endif()

set(written "")
foreach(template IN LISTS QUORVIL_PC_TEMPLATES)
  get_filename_component(name "${template}" NAME_WE)
  configure_file("${template}" "${QUORVIL_PC_STAGING}/${name}.pc" @ONLY)
  list(APPEND written "${QUORVIL_PC_STAGING}/${name}.pc")
endforeach()
file(INSTALL DESTINATION "${destination}" TYPE FILE FILES ${written})

# Install rules and the package files: the two libraries, their headers, a CMake package
# exporting Quorvil::quorvil and Quorvil::quorvil_ext (from the install tree and from the build
# tree; the companion library is the package's component `ext`), a version file, and quorvil.pc
# and quorvil_ext.pc.
include(CMakePackageConfigHelpers)

set(QUORVIL_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Quorvil")

install(TARGETS quorvil quorvil_ext EXPORT QuorvilTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/quorvil.h include/quorvil_ext.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT QuorvilTargets NAMESPACE Quorvil:: DESTINATION ${QUORVIL_CMAKE_DIR})
export(EXPORT QuorvilTargets NAMESPACE Quorvil::
  FILE "${PROJECT_BINARY_DIR}/QuorvilTargets.cmake")

configure_package_config_file(cmake/QuorvilConfig.cmake.in
  "${PROJECT_BINARY_DIR}/QuorvilConfig.cmake"
  INSTALL_DESTINATION ${QUORVIL_CMAKE_DIR})
write_basic_package_version_file("${PROJECT_BINARY_DIR}/QuorvilConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/QuorvilConfig.cmake"
  "${PROJECT_BINARY_DIR}/QuorvilConfigVersion.cmake"
  DESTINATION ${QUORVIL_CMAKE_DIR})

# quorvil.pc finds its prefix relative to its own place (${pcfiledir}), so an installed tree can
# be moved or installed with --prefix elsewhere. Directories are absolute or relative to ${prefix}.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(QUORVIL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH QUORVIL_PC_UP "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  string(REGEX REPLACE "/$" "" QUORVIL_PC_UP "${QUORVIL_PC_UP}")
  set(QUORVIL_PC_PREFIX "\${pcfiledir}/${QUORVIL_PC_UP}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(QUORVIL_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(QUORVIL_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(QUORVIL_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(QUORVIL_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
foreach(pc quorvil quorvil_ext)
  configure_file(cmake/${pc}.pc.in "${PROJECT_BINARY_DIR}/${pc}.pc" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/${pc}.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

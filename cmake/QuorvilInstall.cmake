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

# quorvil.pc and quorvil_ext.pc are written at install time, when the prefix is known (it may be
# given only then, with --prefix), by cmake/QuorvilPkgConfig.cmake: see there.
install(CODE "
  set(QUORVIL_PC_TEMPLATES [[${PROJECT_SOURCE_DIR}/cmake/quorvil.pc.in;${PROJECT_SOURCE_DIR}/cmake/quorvil_ext.pc.in]])
  set(QUORVIL_PC_STAGING [[${PROJECT_BINARY_DIR}/pkgconfig]])
  set(QUORVIL_PC_LIBDIR [[${CMAKE_INSTALL_LIBDIR}]])
  set(QUORVIL_PC_INCLUDEDIR [[${CMAKE_INSTALL_INCLUDEDIR}]])
  set(PROJECT_DESCRIPTION [[${PROJECT_DESCRIPTION}]])
  set(PROJECT_VERSION [[${PROJECT_VERSION}]])
  include([[${PROJECT_SOURCE_DIR}/cmake/QuorvilPkgConfig.cmake]])")

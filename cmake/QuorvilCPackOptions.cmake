# Read by cpack before it installs the project into an archive (CPACK_PROJECT_CONFIG_FILE): an
# archive is unpacked anywhere, so its pkg-config files find their prefix from their own place
# (cmake/QuorvilPkgConfig.cmake).
set(ENV{QUORVIL_PC_RELOCATABLE} 1)

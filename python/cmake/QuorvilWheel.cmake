# The platform's wheel, included by python/CMakeLists.txt in native and cross builds alike: the
# package with this build's quorvil and quorvil_ext libraries inside, tagged py3-none-<platform>
# (the package calls the libraries through ctypes, so one wheel serves every Python 3). It is
# made by make_wheel.py with setuptools into <build>/python/dist, and installed into
# share/quorvil/python so that the platform's archive carries it. scripts/build-wheels.sh
# builds it for every platform and collects the four wheels in dist/.
option(QUORVIL_BUILD_WHEEL "Build the platform's Python wheel into <build>/python/dist" ON)
if(NOT QUORVIL_BUILD_WHEEL)
  return()
endif()
if("${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS}" MATCHES "-fsanitize")
  # An instrumented library cannot be loaded by a plain interpreter; it is no one's wheel.
  message(STATUS "Python wheel skipped: the library is built with sanitizers")
  return()
endif()
execute_process(COMMAND ${QUORVIL_PYTHON} -c "import setuptools, wheel, build"
  RESULT_VARIABLE wheel_tools_missing OUTPUT_QUIET ERROR_QUIET)
if(wheel_tools_missing)
  message(WARNING "Python wheel skipped: ${QUORVIL_PYTHON} lacks setuptools, wheel or build "
    "(Debian: apt-get install python3-setuptools python3-wheel python3-build, or run "
    "scripts/install-deps.sh)")
  return()
endif()

# The platform's name as the archives spell it (cmake/QuorvilPackaging.cmake), for the checks.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QUORVIL_WHEEL_PLATFORM windows-x64)
elseif(WIN32)
  set(QUORVIL_WHEEL_PLATFORM windows-x86)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" QUORVIL_WHEEL_PLATFORM)
  string(REPLACE "amd64" "x86_64" QUORVIL_WHEEL_PLATFORM "${QUORVIL_WHEEL_PLATFORM}")
  string(REPLACE "arm64" "aarch64" QUORVIL_WHEEL_PLATFORM "${QUORVIL_WHEEL_PLATFORM}")
endif()

set(QUORVIL_WHEEL_DIR "${CMAKE_CURRENT_BINARY_DIR}/dist")
set(wheel_stamp "${CMAKE_CURRENT_BINARY_DIR}/wheel.stamp")

# Every native library the package loads, under the name it loads it by: the soname on Linux
# (a wheel holds no symbolic links), the DLL's name on Windows.
set(wheel_libraries quorvil)
if(TARGET quorvil_ext)
  list(APPEND wheel_libraries quorvil_ext)
endif()
set(library_arguments)
set(library_files)
foreach(library IN LISTS wheel_libraries)
  if(WIN32)
    set(name "$<TARGET_FILE_NAME:${library}>")
  else()
    set(name "$<TARGET_SONAME_FILE_NAME:${library}>")
  endif()
  list(APPEND library_arguments --library "$<TARGET_FILE:${library}>" "${name}")
  list(APPEND library_files "$<TARGET_FILE:${library}>")
endforeach()

file(GLOB package_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/quorvil/*.py")
add_custom_command(OUTPUT "${wheel_stamp}"
  COMMAND "${QUORVIL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/cmake/make_wheel.py"
    --source "${CMAKE_CURRENT_SOURCE_DIR}"
    --version-file "${QUORVIL_VERSION_FILE}"
    --header-module "${QUORVIL_EXT_HEADER_MODULE}"
    --license "${PROJECT_SOURCE_DIR}/LICENSE"
    --readme "${PROJECT_SOURCE_DIR}/README.md"
    --system "${CMAKE_SYSTEM_NAME}"
    --processor "${CMAKE_SYSTEM_PROCESSOR}"
    --pointer-size "${CMAKE_SIZEOF_VOID_P}"
    --objdump "${CMAKE_OBJDUMP}"
    ${library_arguments}
    --staging "${CMAKE_CURRENT_BINARY_DIR}/wheel"
    --dist "${QUORVIL_WHEEL_DIR}"
    --stamp "${wheel_stamp}"
  DEPENDS ${wheel_libraries} ${library_files} ${package_sources}
    "${CMAKE_CURRENT_SOURCE_DIR}/quorvil/py.typed"
    "${CMAKE_CURRENT_SOURCE_DIR}/pyproject.toml"
    "${CMAKE_CURRENT_SOURCE_DIR}/setup.py"
    "${CMAKE_CURRENT_SOURCE_DIR}/cmake/make_wheel.py"
    "${QUORVIL_VERSION_FILE}"
    "${QUORVIL_EXT_HEADER_MODULE}"
    "${PROJECT_SOURCE_DIR}/LICENSE"
    "${PROJECT_SOURCE_DIR}/README.md"
  COMMENT "Building the Python wheel for ${QUORVIL_WHEEL_PLATFORM}"
  VERBATIM)
add_custom_target(quorvil_wheel ALL DEPENDS "${wheel_stamp}")

if(QUORVIL_INSTALL)
  install(DIRECTORY "${QUORVIL_WHEEL_DIR}/" DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvil/python
    COMPONENT python FILES_MATCHING PATTERN "*.whl")
endif()

# Installs the library, its public headers, a CMake package config (so that
# another project can find_package(ZOLT) and link ZOLT::zolt) and the command.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# ZOLT::zolt is the shared library with BUILD_SHARED_LIBS, the static one
# otherwise (whose link interface carries BLAS, LAPACK, OpenMP, libstdc++, libm).
if(BUILD_SHARED_LIBS)
  set(zolt_installed zolt_shared)
else()
  set(zolt_installed zolt)
endif()
install(TARGETS ${zolt_installed} EXPORT ZOLTTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET zolt_mpi)
  install(TARGETS zolt_mpi EXPORT ZOLTTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    FILES_MATCHING PATTERN "*.h")
else()
  install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    FILES_MATCHING PATTERN "*.h" PATTERN "zolt_mpi.h" EXCLUDE)
endif()
# The package config looks for MPI only when zolt_mpi is in it.
if(TARGET zolt_mpi)
  set(ZOLT_PACKAGE_HAS_MPI ON)
else()
  set(ZOLT_PACKAGE_HAS_MPI OFF)
endif()
if(TARGET zolt_cli)
  install(TARGETS zolt_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(ZOLT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZOLT)
install(EXPORT ZOLTTargets NAMESPACE ZOLT:: DESTINATION ${ZOLT_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/ZOLTConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ZOLTConfig.cmake INSTALL_DESTINATION ${ZOLT_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ZOLTConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ZOLTConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/ZOLTConfigVersion.cmake
  DESTINATION ${ZOLT_CMAKE_DIR})

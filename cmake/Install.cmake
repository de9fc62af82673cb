# What `cmake --install` puts in its prefix, and the zip of it (scripts/package.sh):
#   bin/      tovrel.dll, the C++ runtime DLLs it shares with its clients, tovrel.exe
#   lib/      libtovrel.dll.a, and the CMake package in lib/cmake/tovrel
#   include/  the exported headers (framework/ among them) and jsoncpp's json/
# A client project finds it with find_package(tovrel) and links tovrel::tovrel.
include_guard(GLOBAL)
include(CMakePackageConfigHelpers)

set(TOVREL_INSTALL_CMAKEDIR lib/cmake/tovrel)

install(TARGETS tovrel EXPORT tovrelTargets
        RUNTIME DESTINATION bin
        ARCHIVE DESTINATION lib
        INCLUDES DESTINATION include)
install(TARGETS tovrel_cli RUNTIME DESTINATION bin)
install(FILES ${TOVREL_RUNTIME_DLLS} DESTINATION bin)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION include FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${TOVREL_JSONCPP_DIR}/include/json DESTINATION include FILES_MATCHING PATTERN "*.h")
# jsoncpp is compiled into the library and its headers ship with it: so does its licence.
install(FILES ${TOVREL_JSONCPP_DIR}/LICENSE DESTINATION share/doc/tovrel RENAME jsoncpp-LICENSE)

# The package: the imported target with its include folder and JSON_DLL, and the list of
# DLLs a client program needs beside it at run time.
set(TOVREL_RUNTIME_DLL_NAMES tovrel.dll)
foreach(dll ${TOVREL_RUNTIME_DLLS})
  get_filename_component(name ${dll} NAME)
  list(APPEND TOVREL_RUNTIME_DLL_NAMES ${name})
endforeach()
install(EXPORT tovrelTargets NAMESPACE tovrel:: DESTINATION ${TOVREL_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tovrelConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/tovrelConfig.cmake
  INSTALL_DESTINATION ${TOVREL_INSTALL_CMAKEDIR})
# Releases before 1.0 change their interface from one minor version to the next.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/tovrelConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/tovrelConfig.cmake ${CMAKE_BINARY_DIR}/package/tovrelConfigVersion.cmake
        DESTINATION ${TOVREL_INSTALL_CMAKEDIR})

# The zip of the installed tree, tovrel-VERSION-win32.zip with one top folder of that name.
set(CPACK_PACKAGE_NAME tovrel)
set(CPACK_PACKAGE_VENDOR tovrel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tovrel utility library for 32-bit Windows")
set(CPACK_PACKAGE_FILE_NAME tovrel-${PROJECT_VERSION}-win32)
set(CPACK_GENERATOR ZIP)
set(CPACK_SOURCE_GENERATOR "")  # no source package: the sources are the repository
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)

# What `cmake --install` puts in its prefix, and the zip of it (scripts/package.sh):
#   README.md the package's own: configuring a client, running it, the DLLs it needs
#   bin/      tovrel.dll, the C++ runtime DLLs it shares with its clients, tovrel.exe,
#             and tovrel-wine-run, the Wine runner
#   lib/      libtovrel.dll.a, and the CMake package in lib/cmake/tovrel
#   include/tovrel/  the exported headers (tovrel.h, framework/ among them) and jsoncpp's
#             json/: the target's include folder, so clients write #include "Markup.h" and
#             the headers meet no other package's MD5.h
#   share/tovrel/  the toolchain file mingw-i686.cmake and the client example
# A client project finds it with find_package(tovrel) and links tovrel::tovrel.
include_guard(GLOBAL)
include(CMakePackageConfigHelpers)

set(TOVREL_INSTALL_CMAKEDIR lib/cmake/tovrel)

install(TARGETS tovrel EXPORT tovrelTargets
        RUNTIME DESTINATION bin
        ARCHIVE DESTINATION lib
        INCLUDES DESTINATION include/tovrel)
install(TARGETS tovrel_cli RUNTIME DESTINATION bin)
install(FILES ${TOVREL_RUNTIME_DLLS} DESTINATION bin)
# What a client needs beside the library: the toolchain file it configures with, the
# runner for its programs (the same script as scripts/wine-run: its prefix is the
# folder above its own, so an installed tree keeps its Wine prefix inside it), the
# example and the package's README.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/mingw-i686.cmake DESTINATION share/tovrel)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/wine-run DESTINATION bin RENAME tovrel-wine-run)
install(FILES ${PROJECT_SOURCE_DIR}/examples/client/CMakeLists.txt ${PROJECT_SOURCE_DIR}/examples/client/main.cpp
        DESTINATION share/tovrel/examples/client)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/package-README.md DESTINATION . RENAME README.md)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION include/tovrel FILES_MATCHING PATTERN "*.h")
# jsoncpp's headers as they come, except that some of their compiler-specific
# "#pragma warning" lines are guarded by the DLL switch alone: the copies installed guard
# them with _MSC_VER too, as writer.h does elsewhere, so that a client compiling with
# JSON_DLL and -Wall sees no unknown pragmas.
set(TOVREL_INSTALLED_JSON_DIR ${CMAKE_BINARY_DIR}/package/include/json)
file(GLOB tovrel_json_headers ${TOVREL_JSONCPP_DIR}/include/json/*.h)
foreach(header ${tovrel_json_headers})
  get_filename_component(name ${header} NAME)
  file(READ ${header} text)
  string(REGEX REPLACE "#if defined\\(JSONCPP_DISABLE_DLL_INTERFACE_WARNING\\)[ \t]*\n"
         "#if defined(JSONCPP_DISABLE_DLL_INTERFACE_WARNING) \&\& defined(_MSC_VER)\n" text "${text}")
  file(WRITE ${CMAKE_BINARY_DIR}/package/json-${name}.tmp "${text}")
  configure_file(${CMAKE_BINARY_DIR}/package/json-${name}.tmp ${TOVREL_INSTALLED_JSON_DIR}/${name} COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
endforeach()
install(DIRECTORY ${TOVREL_INSTALLED_JSON_DIR} DESTINATION include/tovrel FILES_MATCHING PATTERN "*.h")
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
# Releases before 1.0 change their interface from one minor version to the next. The
# version file checks only the version: the compiler (and so the 32-bit target) is
# checked by tovrelConfig.cmake, which says what a client configured without the
# toolchain file must do, where CMake would only report "version (32bit)" unsuitable.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/tovrelConfigVersion.cmake
  COMPATIBILITY SameMinorVersion ARCH_INDEPENDENT)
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

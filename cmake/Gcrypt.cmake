# libgcrypt (Debian's MinGW build), the independent MD5 and Blowfish that tests and
# benchmarks compare the library with. Never linked into tovrel.dll. Its DLLs, and
# libgpg-error's, are copied beside the programs so that they load under Wine.
include_guard(GLOBAL)

find_path(GCRYPT_INCLUDE_DIR gcrypt.h)
find_library(GCRYPT_LIBRARY gcrypt)
find_library(GPG_ERROR_LIBRARY gpg-error)
find_file(GCRYPT_DLL libgcrypt-20.dll PATHS /usr/${TOOLCHAIN_PREFIX}/bin NO_DEFAULT_PATH)
find_file(GPG_ERROR_DLL libgpg-error-0.dll PATHS /usr/${TOOLCHAIN_PREFIX}/bin NO_DEFAULT_PATH)
foreach(part GCRYPT_INCLUDE_DIR GCRYPT_LIBRARY GPG_ERROR_LIBRARY GCRYPT_DLL GPG_ERROR_DLL)
  if(NOT ${part})
    message(FATAL_ERROR "libgcrypt for MinGW-w64 not found (${part}): run scripts/setup.sh")
  endif()
endforeach()

add_custom_target(tovrel_gcrypt_dlls
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${GCRYPT_DLL} ${GPG_ERROR_DLL} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
  COMMENT "Copying the libgcrypt DLLs")

# The peer for a test or bench program: headers, import libraries, the DLLs at run time,
# and the small C++ wrapper in tests/gcrypt.
add_library(tovrel_gcrypt INTERFACE)
target_include_directories(tovrel_gcrypt SYSTEM INTERFACE ${GCRYPT_INCLUDE_DIR})
target_include_directories(tovrel_gcrypt INTERFACE ${CMAKE_SOURCE_DIR}/tests/gcrypt)
target_link_libraries(tovrel_gcrypt INTERFACE ${GCRYPT_LIBRARY} ${GPG_ERROR_LIBRARY})
add_dependencies(tovrel_gcrypt tovrel_gcrypt_dlls)

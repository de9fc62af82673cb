# The library and its clients share one C++ runtime (libstdc++, the unwinder and
# winpthreads as DLLs), so that standard strings, containers and exceptions cross the
# DLL boundary. Those DLLs are shipped beside tovrel.dll.
if(MINGW)
  set(TOVREL_RUNTIME_DLLS)
  foreach(dll libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      find_file(path_${dll} ${dll} PATHS /usr/${TOOLCHAIN_PREFIX}/lib NO_DEFAULT_PATH)
      set(path ${path_${dll}})
    endif()
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "runtime DLL ${dll} not found")
    endif()
    list(APPEND TOVREL_RUNTIME_DLLS ${path})
  endforeach()
  add_custom_target(tovrel_runtime ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TOVREL_RUNTIME_DLLS} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    COMMENT "Copying the C++ runtime DLLs")
  set(TOVREL_SHARED_RUNTIME_FLAGS -shared-libgcc)
endif()

# Settings every target of the project compiles with.
function(tovrel_target_defaults target)
  target_compile_definitions(${target} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /utf-8)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    target_link_options(${target} PRIVATE ${TOVREL_SHARED_RUNTIME_FLAGS})
  endif()
  if(TARGET tovrel_runtime)
    add_dependencies(${target} tovrel_runtime)
  endif()
endfunction()

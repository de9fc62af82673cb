# The rooms of the library as build targets.
#
# Each room of src/ is an object library, tovrel_<room>: its code, compiled once, with an
# include path that names the rooms it stands on. tovrel_internal holds the code of every
# room; tovrel.dll is that library (whole) plus src/frame, jsoncpp and the exports.
#
# A room's code that defines exported names or holds state that must exist once per
# process (the GBK and UTF-8 tables, the string manager, the machine code and folder
# caches, the module handle) belongs to the DLL alone. Code that does neither may be set
# apart as a piece, tovrel_<piece>: the tool, the tests and the benchmarks link a piece
# beside tovrel::tovrel instead of compiling its sources again (the piece reaches the
# framework through the DLL's exports). tovrel_check_links() fails the configure step
# when anything but tovrel_internal links a room itself.
include_guard(GLOBAL)

# The folder through which other targets reach a room's internal headers as
# "room/Header.h": forwarding headers in the build folder, one per header of src/<room>,
# so that an include path names single rooms and never all of src/.
function(tovrel_room_view room out)
  set(view ${CMAKE_BINARY_DIR}/rooms/${room})
  file(MAKE_DIRECTORY ${view}/${room})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${room}/*.h)
  file(GLOB stale ${view}/${room}/*.h)
  foreach(header ${headers})
    get_filename_component(name ${header} NAME)
    file(CONFIGURE OUTPUT ${view}/${room}/${name} CONTENT "#include \"${header}\"\n" @ONLY)
    list(REMOVE_ITEM stale ${view}/${room}/${name})
  endforeach()
  if(stale)
    file(REMOVE ${stale})
  endif()
  set(${out} ${view} PARENT_SCOPE)
endfunction()

# The include folders of the rooms named (their views), for target_include_directories.
function(tovrel_room_includes out)
  set(folders)
  foreach(room ${ARGN})
    tovrel_room_view(${room} view)
    list(APPEND folders ${view})
  endforeach()
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# Code of the library: compiled as the DLL compiles it, with the exported headers, the
# room's own view and the views of the rooms it stands on.
function(tovrel_add_library_code target room)
  add_library(${target} OBJECT)
  tovrel_target_defaults(${target})
  target_compile_definitions(${target} PRIVATE TOVREL_BUILD JSON_DLL_BUILD)
  target_include_directories(${target} SYSTEM PRIVATE ${TOVREL_JSONCPP_DIR}/include)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/include)
  tovrel_room_includes(views ${room} ${ARGN})
  target_include_directories(${target} PUBLIC ${views})
  set_property(GLOBAL APPEND PROPERTY TOVREL_LIBRARY_CODE ${target})
endfunction()

# tovrel_add_room(ROOM [STANDS_ON ROOM...]): the object library tovrel_<ROOM>, for the DLL
# alone; the room's CMakeLists.txt adds its sources and system libraries to it.
function(tovrel_add_room room)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "STANDS_ON")
  tovrel_add_library_code(tovrel_${room} ${room} ${arg_STANDS_ON})
  set_property(TARGET tovrel_${room} PROPERTY TOVREL_DLL_ONLY TRUE)
endfunction()

# tovrel_add_piece(PIECE ROOM ROOM [STANDS_ON ROOM...]): the object library tovrel_<PIECE>
# for code of ROOM that defines no exported name and holds no process-wide state; in the
# DLL, and linked by programs that use it (they see the views of ROOM and of the rooms
# it stands on).
function(tovrel_add_piece piece)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ROOM" "STANDS_ON")
  tovrel_add_library_code(tovrel_${piece} ${arg_ROOM} ${arg_STANDS_ON})
endfunction()

# Fails the configure step when a target other than tovrel_internal links a room that is
# for the DLL alone: its state would exist twice in a process.
function(tovrel_check_links)
  set(pending ${CMAKE_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending folder)
    get_property(children DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${children})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      if(target STREQUAL "tovrel_internal")
        continue()
      endif()
      get_target_property(links ${target} LINK_LIBRARIES)
      get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
      foreach(link ${links} ${interface})
        if(TARGET ${link})
          get_target_property(dll_only ${link} TOVREL_DLL_ONLY)
          if(dll_only)
            message(FATAL_ERROR "${target} links ${link}, which is for tovrel.dll alone: link tovrel::tovrel "
                                "and the pieces it needs (see cmake/Rooms.cmake)")
          endif()
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()

# The core builds and links without the window library, and every configure proves it (no second
# build folder is needed):
# - at configure time, no source of lyrovant_core lies on the window side and nothing the core
#   links, directly or through other libraries, is the window library;
# - at build time, lyrovant-core-links-alone links every object of the core (not only those some
#   tool happens to pull in) with no window code, so a core file that calls into ui/, program/
#   or the video players fails the build.

set(LYROVANT_WINDOW_TARGETS lyrovant_gui)
set(LYROVANT_WINDOW_FOLDERS "src/ui/" "src/program/" "src/video/players/")

function(lyrovant_check_core_boundary core)
  get_target_property(sources ${core} SOURCES)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_SOURCE_DIR}/src OUTPUT_VARIABLE path)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${CMAKE_SOURCE_DIR})
    foreach(folder IN LISTS LYROVANT_WINDOW_FOLDERS)
      if(path MATCHES "^${folder}")
        message(FATAL_ERROR "${core} compiles ${path}, which belongs to the window library")
      endif()
    endforeach()
  endforeach()

  set(queue ${core})
  set(seen)
  while(queue)
    list(POP_FRONT queue target)
    get_target_property(real ${target} ALIASED_TARGET)
    if(real)
      set(target ${real})
    endif()
    if(target IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${target})
    if(target IN_LIST LYROVANT_WINDOW_TARGETS)
      message(FATAL_ERROR "${core} links ${target} (the window library)")
    endif()
    get_target_property(type ${target} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    foreach(item IN LISTS links interface)
      # A static library passes its private links on as $<LINK_ONLY:...>.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      if(TARGET "${item}")
        list(APPEND queue "${item}")
      endif()
    endforeach()
  endwhile()

  if(LYROVANT_FUZZ_CORE_OBJECTS)
    return()  # a core of the fuzzed readers' objects alone (src/CMakeLists.txt)
  endif()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/CoreLinksAlone.cpp
       CONTENT "// Links every object of the core with no window code (cmake/CoreBoundary.cmake).\nint main() { return 0; }\n")
  add_executable(lyrovant-core-links-alone ${CMAKE_BINARY_DIR}/generated/CoreLinksAlone.cpp)
  target_link_libraries(lyrovant-core-links-alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${core}>")
endfunction()

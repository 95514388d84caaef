# Helpers shared by every folder of the build.

# Warnings as errors on our own code only.
function(quorvin_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-unused-parameter)
endfunction()

# Libraries that exist (a folder with no sources yet makes none).
set_property(GLOBAL PROPERTY QUORVIN_LIBRARIES "")

# quorvin_library(<name> <folder> LINK <libs...>)
# A static library of every .cpp file of the folder (not its subfolders).
# Links that name a library with no sources yet are skipped, so a
# subsystem folder can start empty.
function(quorvin_library name folder)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
  file(GLOB headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.h")
  file(GLOB qrc CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.qrc")
  set(links "")
  get_property(existing GLOBAL PROPERTY QUORVIN_LIBRARIES)
  foreach(l IN LISTS ARG_LINK)
    if(l MATCHES "^quorvin_")
      if(l IN_LIST existing)
        list(APPEND links ${l})
      else()
        # an empty library stands in for its own links
        get_property(inherited GLOBAL PROPERTY QUORVIN_LINKS_${l})
        list(APPEND links ${inherited})
      endif()
    else()
      list(APPEND links ${l})
    endif()
  endforeach()
  if(NOT sources)
    set_property(GLOBAL PROPERTY QUORVIN_LINKS_${name} ${links})
    return()
  endif()
  add_library(${name} STATIC ${sources} ${headers} ${qrc})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${links})
  quorvin_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY QUORVIN_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY QUORVIN_LINKS_${name} ${name})
endfunction()

# The library to link for a subsystem: itself, or what it stands on while empty.
function(quorvin_resolve out name)
  get_property(existing GLOBAL PROPERTY QUORVIN_LIBRARIES)
  if(name IN_LIST existing)
    set(${out} ${name} PARENT_SCOPE)
  else()
    get_property(inherited GLOBAL PROPERTY QUORVIN_LINKS_${name})
    set(${out} ${inherited} PARENT_SCOPE)
  endif()
endfunction()

# The built-in dictionaries: the lists of resources/dict, or the files of the
# same names in QUORVIN_DICT_DIR, packed into the model library as the Qt
# resource "quorvin_dict" (prefix "/dict", each file under its name without
# extension). Every list is checked by scripts/check-dictionaries before the
# library is built; a fault fails the build naming the file and line.

set(QUORVIN_DICT_DIR "" CACHE PATH
  "Folder whose dictionary files (dict_*.csv, Rus*Names.txt) replace the shipped ones of the same names")

set(QUORVIN_DICT_FILES
  dict_country.csv dict_region.csv dict_city.csv dict_documenttype.csv
  dict_officialorgan_fms.csv dict_officialorgan_kpp.csv
  RusMaleNames.txt RusFemaleNames.txt RusMalePatroNames.txt RusFemalePatroNames.txt)

function(quorvin_dictionaries target)
  if(NOT TARGET ${target})
    return()
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(shipped_dir "${PROJECT_SOURCE_DIR}/resources/dict")
  set(replacing_dir "")
  if(QUORVIN_DICT_DIR)
    get_filename_component(replacing_dir "${QUORVIN_DICT_DIR}" ABSOLUTE)
    if(NOT IS_DIRECTORY "${replacing_dir}")
      message(FATAL_ERROR "QUORVIN_DICT_DIR: ${replacing_dir} is no folder")
    endif()
    # The city rows name their regions by the codes of the region list.
    set(region_given FALSE)
    set(city_given FALSE)
    if(EXISTS "${replacing_dir}/dict_region.csv")
      set(region_given TRUE)
    endif()
    if(EXISTS "${replacing_dir}/dict_city.csv")
      set(city_given TRUE)
    endif()
    if(NOT region_given STREQUAL city_given)
      message(FATAL_ERROR "QUORVIN_DICT_DIR: dict_region.csv and dict_city.csv replace the shipped lists only together")
    endif()
  endif()

  set(qrc "${CMAKE_BINARY_DIR}/dict/quorvin_dict.qrc")
  set(lines "<RCC>\n<qresource prefix=\"/dict\">\n")
  set(shipped "")
  set(replacing "")
  foreach(name IN LISTS QUORVIN_DICT_FILES)
    get_filename_component(alias "${name}" NAME_WE)
    if(replacing_dir AND EXISTS "${replacing_dir}/${name}")
      set(file "${replacing_dir}/${name}")
      list(APPEND replacing "${file}")
    else()
      set(file "${shipped_dir}/${name}")
      list(APPEND shipped "${file}")
    endif()
    string(APPEND lines "  <file alias=\"${alias}\">${file}</file>\n")
  endforeach()
  string(APPEND lines "</qresource>\n</RCC>\n")
  file(CONFIGURE OUTPUT "${qrc}" CONTENT "${lines}" @ONLY)

  set(stamp "${CMAKE_BINARY_DIR}/dict/checked.stamp")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/scripts/check-dictionaries"
            --shipped ${shipped} --replacing ${replacing}
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS "${PROJECT_SOURCE_DIR}/scripts/check-dictionaries" ${shipped} ${replacing}
    COMMENT "Checking the dictionary lists"
    VERBATIM)
  add_custom_target(${target}_dict_check DEPENDS "${stamp}")
  add_dependencies(${target} ${target}_dict_check)
  target_sources(${target} PRIVATE "${qrc}")
endfunction()

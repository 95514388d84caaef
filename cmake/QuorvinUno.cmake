# The LibreOffice UNO bridge of quorvin_office: the SDK's headers, the
# headers cppumaker makes from the office's type libraries, and the three
# UNO runtime libraries.
if(NOT TARGET quorvin_office)
  return()
endif()

set(QUORVIN_LIBREOFFICE_DIR "/usr/lib/libreoffice" CACHE PATH "LibreOffice installation (program/, sdk/)")
set(_lo "${QUORVIN_LIBREOFFICE_DIR}")
if(NOT EXISTS "${_lo}/sdk/bin/cppumaker")
  message(FATAL_ERROR "No ${_lo}/sdk/bin/cppumaker: run scripts/install-deps (libreoffice-dev) "
                      "or set QUORVIN_LIBREOFFICE_DIR")
endif()

set(_types "${_lo}/program/types.rdb")
set(_offapi "${_lo}/program/types/offapi.rdb")
set(_uno "${CMAKE_BINARY_DIR}/uno")
set(_stamp "${_uno}/.stamp")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_types}" "${_offapi}")
if(NOT EXISTS "${_stamp}" OR "${_types}" IS_NEWER_THAN "${_stamp}" OR "${_offapi}" IS_NEWER_THAN "${_stamp}")
  message(STATUS "Generating UNO headers into ${_uno}")
  file(REMOVE_RECURSE "${_uno}")
  file(MAKE_DIRECTORY "${_uno}")
  execute_process(COMMAND "${_lo}/sdk/bin/cppumaker" "-O${_uno}" "${_types}"
                  RESULT_VARIABLE _rc1)
  execute_process(COMMAND "${_lo}/sdk/bin/cppumaker" "-O${_uno}" "-X${_types}" "${_offapi}"
                  RESULT_VARIABLE _rc2)
  if(NOT _rc1 EQUAL 0 OR NOT _rc2 EQUAL 0)
    message(FATAL_ERROR "cppumaker failed (${_rc1}, ${_rc2})")
  endif()
  file(TOUCH "${_stamp}")
endif()

target_include_directories(quorvin_office SYSTEM PUBLIC "${_lo}/sdk/include" "${_uno}")
target_compile_definitions(quorvin_office PUBLIC UNX GCC LINUX CPPU_ENV=gcc3)
target_compile_definitions(quorvin_office PRIVATE QUORVIN_LIBREOFFICE_DIR="${_lo}")
target_link_libraries(quorvin_office PUBLIC
  "${_lo}/sdk/lib/libuno_cppuhelpergcc3.so" "${_lo}/sdk/lib/libuno_cppu.so" "${_lo}/sdk/lib/libuno_sal.so")
target_link_options(quorvin_office INTERFACE "LINKER:-rpath,${_lo}/program")
# The UNO bridge's proxies of office objects are not C++ objects with type
# information: the sanitizer's dynamic type check cannot apply to calls on
# them (code that includes UNO headers adds this option too).
if(QUORVIN_SANITIZE)
  target_compile_options(quorvin_office PRIVATE -fno-sanitize=vptr)
endif()

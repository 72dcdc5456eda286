# The shared workbook library the program loads for --xlsx: its name as the
# loader knows it (the SONAME of the library pkg-config names, so that the
# program asks for the interface it was compiled against), and, where dpkg
# holds that file, its package and the dependency its shlibs file gives,
# which the Debian package must state itself since dpkg-shlibdeps sees only
# the libraries the program links.
#   In:  XLSXWRITER_LINK_LIBRARIES (pkg_check_modules)
#   Out: STUDENTS_XLSX_SONAME, STUDENTS_XLSX_PACKAGE_NAME,
#        STUDENTS_XLSX_DEPENDS (cache, for cmake/packaging.cmake)
set(_library "")
foreach(_candidate IN LISTS XLSXWRITER_LINK_LIBRARIES)
  if(_candidate MATCHES "xlsxwriter[^/]*$")
    set(_library "${_candidate}")
  endif()
endforeach()
if(NOT _library)
  message(FATAL_ERROR "pkg-config names no libxlsxwriter file (${XLSXWRITER_LINK_LIBRARIES})")
endif()
find_program(STUDENTS_READELF NAMES ${CMAKE_READELF} readelf REQUIRED)
execute_process(COMMAND ${STUDENTS_READELF} -d "${_library}" OUTPUT_VARIABLE _dynamic RESULT_VARIABLE _failed)
if(_failed OR NOT _dynamic MATCHES "\\(SONAME\\)[^[]*\\[([^]]+)\\]")
  message(FATAL_ERROR "${_library} tells no SONAME: --xlsx could not load it")
endif()
set(STUDENTS_XLSX_SONAME "${CMAKE_MATCH_1}" CACHE INTERNAL "The workbook library's name for the loader")

# dpkg knows a file under a merged /usr by its /lib or its /usr/lib name.
get_filename_component(_folder "${_library}" DIRECTORY)
get_filename_component(_real "${_folder}/${STUDENTS_XLSX_SONAME}" REALPATH)
set(_package "")
set(_depends "")
find_program(STUDENTS_DPKG_QUERY dpkg-query)
if(STUDENTS_DPKG_QUERY)
  string(REGEX REPLACE "^/usr/" "/" _short "${_folder}/${STUDENTS_XLSX_SONAME}")
  foreach(_known "${_folder}/${STUDENTS_XLSX_SONAME}" "/usr${_short}" "${_short}" "${_real}")
    execute_process(COMMAND ${STUDENTS_DPKG_QUERY} -S "${_known}" OUTPUT_VARIABLE _holder
                    ERROR_QUIET RESULT_VARIABLE _failed)
    if(NOT _failed AND _holder MATCHES "^([^:, ]+)")
      set(_package "${CMAKE_MATCH_1}")
      break()
    endif()
  endforeach()
endif()
if(_package)
  # The shlibs line "libxlsxwriter 4 libxlsxwriter4 (>= 1.1.4)": the
  # library's name and major version, then the dependency to state.
  execute_process(COMMAND ${STUDENTS_DPKG_QUERY} --control-show ${_package} shlibs OUTPUT_VARIABLE _shlibs
                  ERROR_QUIET RESULT_VARIABLE _failed)
  string(REGEX MATCH "^lib([^.]+)\\.so\\.([^.]+)" _parts "${STUDENTS_XLSX_SONAME}")
  set(_name "lib${CMAKE_MATCH_1}")
  set(_major "${CMAKE_MATCH_2}")
  if(NOT _failed AND _shlibs MATCHES "(^|\n)${_name} ${_major} ([^\n]+)")
    set(_depends "${CMAKE_MATCH_2}")
  else()
    set(_depends "${_package}")
  endif()
  set(STUDENTS_XLSX_PACKAGE_NAME "${_package}" CACHE INTERNAL "The workbook library's package")
else()
  set(STUDENTS_XLSX_PACKAGE_NAME "libxlsxwriter" CACHE INTERNAL "The workbook library's package")
endif()
set(STUDENTS_XLSX_DEPENDS "${_depends}" CACHE INTERNAL "The Debian dependency on the workbook library")
message(STATUS "--xlsx loads ${STUDENTS_XLSX_SONAME} (package: ${_package}; depends: ${_depends})")

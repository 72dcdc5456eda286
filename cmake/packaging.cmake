# Packages made with CPack from the install rules: on Linux a Debian package
# (`cpack -G DEB`, students_<version>_<arch>.deb) and a tarball (`cpack -G TGZ`);
# in the Windows cross-build a zip (`cpack -G ZIP`). `cpack --config
# CPackSourceConfig.cmake` makes a source tarball.
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The students developers")
# Whoever builds a package for others to install names themselves here; the
# default names nobody (the .invalid domain never exists).
set(STUDENTS_MAINTAINER "The students developers <packager@students.invalid>"
    CACHE STRING "Maintainer of the packages, as \"Name <address>\"")
if(NOT STUDENTS_MAINTAINER MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "STUDENTS_MAINTAINER is \"${STUDENTS_MAINTAINER}\", not \"Name <user@host.domain>\"")
endif()
set(CPACK_PACKAGE_CONTACT "${STUDENTS_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "A console program with a numbered Russian menu (Windows-1251 text) that creates
and opens record files of 643-byte records, adds, deletes, modifies and lists
students with their courses, groups and exam marks, copies the best students
into a file of their own, and exchanges the records with a plain text format.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
endif()

# Debian: the usual file name, the binary's library dependencies as
# dpkg-shlibdeps computes them, and the fields a well-kept package has (the
# Description is the summary above the long text).
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The workbook library is loaded for --xlsx, not linked, so dpkg-shlibdeps
# does not see it: its dependency is the one its own shlibs file gives
# (cmake/workbook-library.cmake).
if(STUDENTS_XLSX AND NOT STUDENTS_XLSX_STATIC AND STUDENTS_XLSX_DEPENDS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${STUDENTS_XLSX_DEPENDS}")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The completion of the queries works only with bash-completion installed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
# The Debian tidy-up strips the sections a Debian build strips.
set(CPACK_STUDENTS_OBJCOPY "${CMAKE_OBJCOPY}")

set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian-tidy.cmake)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git$" "/\\.git/" "/build[^/]*/" "/tests/fuzz/corpus-work/")

include(CPack)

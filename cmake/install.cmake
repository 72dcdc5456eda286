# What `cmake --install` puts where. On Linux the usual layout (GNUInstallDirs):
# the program in bin/, its manual pages in share/man/man1/ and (Russian)
# share/man/ru/man1/, README, formats.md (from doc/), HACKING.md, LICENSE,
# CHANGELOG and the Debian copyright file in share/doc/students/, side by side
# as distributions keep a package's documents. A Windows build installs into
# one flat folder, as a Windows user unpacks a zip.
include(GNUInstallDirs)

# The installed manual pages (the English one and doc/ru/students.1, the
# same in Russian) carry the release's version after the program's name in
# their headers; the pages in the sources go without, so that they read right
# from a checkout too.
foreach(page IN ITEMS students.1 ru/students.1)
  file(READ ${PROJECT_SOURCE_DIR}/doc/${page} STUDENTS_PAGE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/${page})
  string(REGEX REPLACE "(\n\\.TH STUDENTS 1 [^ \n]+ \"students)\"" "\\1 ${PROJECT_VERSION}\""
                       STUDENTS_VERSIONED_PAGE "${STUDENTS_PAGE}")
  if(STUDENTS_VERSIONED_PAGE STREQUAL STUDENTS_PAGE)
    message(FATAL_ERROR "doc/${page} has no header \".TH STUDENTS 1 DATE \"students\" ...\" to put the version in")
  endif()
  file(WRITE ${PROJECT_BINARY_DIR}/doc/${page}.new "${STUDENTS_VERSIONED_PAGE}")
  configure_file(${PROJECT_BINARY_DIR}/doc/${page}.new ${PROJECT_BINARY_DIR}/doc/${page} COPYONLY)
endforeach()

set(STUDENTS_DOCS README.md doc/formats.md HACKING.md LICENSE CHANGELOG.md)

if(WIN32)
  install(TARGETS students RUNTIME DESTINATION .)
  install(FILES ${STUDENTS_DOCS} DESTINATION .)
else()
  install(TARGETS students RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/doc/students.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_BINARY_DIR}/doc/ru/students.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/ru/man1)
  # Debian's machine-readable copyright file, made from LICENSE so that the
  # two never disagree.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE STUDENTS_LICENSE_TEXT)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  string(REGEX MATCH "Copyright \\(c\\) [^\n]*" STUDENTS_COPYRIGHT_LINE "${STUDENTS_LICENSE_TEXT}")
  string(REGEX REPLACE "^Copyright \\(c\\) " "" STUDENTS_COPYRIGHT_HOLDER "${STUDENTS_COPYRIGHT_LINE}")
  string(FIND "${STUDENTS_LICENSE_TEXT}" "Permission is hereby granted" STUDENTS_LICENSE_START)
  string(SUBSTRING "${STUDENTS_LICENSE_TEXT}" ${STUDENTS_LICENSE_START} -1 STUDENTS_LICENSE_BODY)
  string(STRIP "${STUDENTS_LICENSE_BODY}" STUDENTS_LICENSE_BODY)
  string(REGEX REPLACE "\n\n" "\n.\n" STUDENTS_LICENSE_BODY "${STUDENTS_LICENSE_BODY}")
  string(REGEX REPLACE "\n" "\n " STUDENTS_LICENSE_BODY "${STUDENTS_LICENSE_BODY}")
  configure_file(cmake/copyright.in ${PROJECT_BINARY_DIR}/doc/copyright @ONLY)
  install(FILES ${STUDENTS_DOCS} ${PROJECT_BINARY_DIR}/doc/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# Bash completion of the queries and their options, where bash-completion
# looks for it.
if(NOT WIN32)
  install(FILES doc/students.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME students)
endif()

# Run by CPack on the staged files of each package before it is made. In the
# Debian package the manual page is compressed the way Debian keeps it
# (gzip -9n: the same bytes from build to build), the program loses the
# compiler's notes that Debian's own builds strip too, the licence is only in
# the copyright file (Debian keeps no second copy of it), lintian learns
# which of its tags do not apply (cmake/lintian-overrides), and the package
# gets the changelog.gz in Debian's format that a native package carries,
# with the date of the newest entry of CHANGELOG.md, which must be this
# version's.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(STUDENTS_GZIP gzip REQUIRED)
find_program(STUDENTS_DATE date REQUIRED)
find_program(STUDENTS_OBJCOPY NAMES ${CPACK_STUDENTS_OBJCOPY} objcopy REQUIRED)
set(staged ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
file(GLOB pages ${staged}/share/man/man*/*.[1-9])
foreach(page IN LISTS pages)
  execute_process(COMMAND ${STUDENTS_GZIP} -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

execute_process(COMMAND ${STUDENTS_OBJCOPY} --remove-section=.comment --remove-section=.note
                        ${staged}/bin/${CPACK_PACKAGE_NAME} COMMAND_ERROR_IS_FATAL ANY)

file(MAKE_DIRECTORY ${staged}/share/lintian/overrides)
file(COPY_FILE ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides ${staged}/share/lintian/overrides/${CPACK_PACKAGE_NAME})

set(doc ${staged}/share/doc/${CPACK_PACKAGE_NAME})
file(REMOVE ${doc}/LICENSE)
file(STRINGS ${doc}/CHANGELOG.md newest REGEX "^## [0-9]" LIMIT_COUNT 1)
if(NOT newest MATCHES "^## ([^ ]+) - ([0-9]+-[0-9]+-[0-9]+)$")
  message(FATAL_ERROR "CHANGELOG.md has no entry \"## VERSION - YYYY-MM-DD\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's newest entry is ${CMAKE_MATCH_1}, the package is ${CPACK_PACKAGE_VERSION}")
endif()
execute_process(COMMAND ${STUDENTS_DATE} -u -R -d "${CMAKE_MATCH_2} 12:00"
                OUTPUT_VARIABLE released OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${doc}/changelog
"${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Release ${CPACK_PACKAGE_VERSION}: the changes are in
    /usr/share/doc/${CPACK_PACKAGE_NAME}/CHANGELOG.md.

 -- ${CPACK_PACKAGE_CONTACT}  ${released}
")
execute_process(COMMAND ${STUDENTS_GZIP} -9nf ${doc}/changelog COMMAND_ERROR_IS_FATAL ANY)

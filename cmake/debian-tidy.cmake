# Run by CPack on the staged files of each package before it is made. In the
# Debian package the manual pages (the Russian one too) are compressed the
# way Debian keeps them (gzip -9n: the same bytes from build to build), the
# program loses the
# compiler's notes that Debian's own builds strip too, the licence is only in
# the copyright file (Debian keeps no second copy of it), lintian learns
# which of its tags do not apply (cmake/lintian-overrides), the package gets
# the changelog.gz in Debian's format that a native package carries, made
# from the releases of CHANGELOG.md, and its large documents are compressed.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(STUDENTS_GZIP gzip REQUIRED)
find_program(STUDENTS_DATE date REQUIRED)
find_program(STUDENTS_OBJCOPY NAMES ${CPACK_STUDENTS_OBJCOPY} objcopy REQUIRED)
set(staged ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
file(GLOB pages ${staged}/share/man/man*/*.[1-9] ${staged}/share/man/*/man*/*.[1-9])
foreach(page IN LISTS pages)
  execute_process(COMMAND ${STUDENTS_GZIP} -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

execute_process(COMMAND ${STUDENTS_OBJCOPY} --remove-section=.comment --remove-section=.note
                        ${staged}/bin/${CPACK_PACKAGE_NAME} COMMAND_ERROR_IS_FATAL ANY)

file(MAKE_DIRECTORY ${staged}/share/lintian/overrides)
file(COPY_FILE ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides ${staged}/share/lintian/overrides/${CPACK_PACKAGE_NAME})
# The copy keeps the source file's mode, which a checkout or a tarball made
# under umask 002 leaves group-writable; a package's data file is 0644.
file(CHMOD ${staged}/share/lintian/overrides/${CPACK_PACKAGE_NAME}
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(doc ${staged}/share/doc/${CPACK_PACKAGE_NAME})
file(REMOVE ${doc}/LICENSE)
# The releases of CHANGELOG.md, newest first, read before it is compressed.
file(STRINGS ${doc}/CHANGELOG.md releases REGEX "^## \\[[0-9]")
if(NOT releases)
  message(FATAL_ERROR "CHANGELOG.md has no entry \"## [VERSION] - YYYY-MM-DD\"")
endif()

# Debian keeps every document larger than 4 KiB compressed (gzip -9n, its
# policy's 12.3), all but the copyright file, which stays plain.
file(GLOB docs ${doc}/*)
foreach(document IN LISTS docs)
  file(SIZE ${document} size)
  get_filename_component(name ${document} NAME)
  if(size GREATER 4096 AND NOT name STREQUAL "copyright" AND NOT name MATCHES "\\.gz$")
    execute_process(COMMAND ${STUDENTS_GZIP} -9nf ${document} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

# Debian's changelog of a native package: an entry for each release
# ("## [VERSION] - YYYY-MM-DD"), dated at noon of its day, that points to
# CHANGELOG.md; the newest must be this package's version.
set(history CHANGELOG.md)
if(EXISTS ${doc}/CHANGELOG.md.gz)
  set(history CHANGELOG.md.gz)
endif()
set(entries "")
foreach(release IN LISTS releases)
  if(NOT release MATCHES "^## \\[([^] ]+)\\] - ([0-9]+-[0-9]+-[0-9]+)$")
    message(FATAL_ERROR "CHANGELOG.md: \"${release}\" is not \"## [VERSION] - YYYY-MM-DD\"")
  endif()
  set(version ${CMAKE_MATCH_1})
  if(NOT entries AND NOT version STREQUAL CPACK_PACKAGE_VERSION)
    message(FATAL_ERROR "CHANGELOG.md's newest entry is ${version}, the package is ${CPACK_PACKAGE_VERSION}")
  endif()
  execute_process(COMMAND ${STUDENTS_DATE} -u -R -d "${CMAKE_MATCH_2} 12:00"
                  OUTPUT_VARIABLE released OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(entries)
    string(APPEND entries "\n")
  endif()
  string(APPEND entries
"${CPACK_PACKAGE_NAME} (${version}) unstable; urgency=medium

  * Release ${version}: the changes are in
    /usr/share/doc/${CPACK_PACKAGE_NAME}/${history}.

 -- ${CPACK_PACKAGE_CONTACT}  ${released}
")
endforeach()
file(WRITE ${doc}/changelog "${entries}")
execute_process(COMMAND ${STUDENTS_GZIP} -9nf ${doc}/changelog COMMAND_ERROR_IS_FATAL ANY)

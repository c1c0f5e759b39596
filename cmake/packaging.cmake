# Install rules and packages, made with cpack in the build folder:
#   cpack -G DEB   the Debian package, surfmend_<version>-1_amd64.deb
#   cpack -G TGZ   surfmend-<version>-linux-x86_64.tar.gz; configure with
#                  -DSURFMEND_STATIC=ON for a binary that runs anywhere
#   cpack -G ZIP   in the Windows build: surfmend-<version>-windows-x86_64.zip
#                  with surfmend.exe, surfmend-scan.exe, README.md, LICENSE
#                  and the manuals as plain text
#   cpack -G NSIS64  in the Windows build: the installer of the same files,
#                  surfmend-<version>-windows-x86_64-setup.exe
# Components keep each package to what belongs in it: the Debian package
# carries its copyright file and changelog, an archive the LICENSE.
include(GNUInstallDirs)
string(TOLOWER "${CMAKE_SYSTEM_NAME}" system_name)
set(CPACK_PACKAGE_NAME surfmend)
set(CPACK_PACKAGE_VENDOR "The surfmend developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "repair IGES trimmed surfaces whose outer-boundary flag and pointer disagree")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_options.cmake)
set(CPACK_SURFMEND_ARCHIVE_NAME
    "surfmend-${PROJECT_VERSION}-${system_name}-${CMAKE_SYSTEM_PROCESSOR}")

if(WIN32)
  # The zip unpacks to one folder named like itself; the installer puts the
  # same files in the user's programs folder. The manual as text, in its
  # Windows form (-rW1: cmd and PowerShell, TMP and TEMP, NUL), with the
  # line ends a Windows editor expects.
  set(manuals_txt)
  foreach(page surfmend surfmend-scan)
    set(manual_txt ${CMAKE_BINARY_DIR}/${page}.txt)
    add_custom_command(OUTPUT ${manual_txt}
      COMMAND sh -c "groff -man -rW1 -Tascii -P-cbou \"$0\" | sed 's/$/\\r/' > \"$1\""
              ${PROJECT_SOURCE_DIR}/man/${page}.1 ${manual_txt}
      DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1 VERBATIM)
    list(APPEND manuals_txt ${manual_txt})
  endforeach()
  add_custom_target(surfmend_package_files ALL DEPENDS ${manuals_txt})
  install(TARGETS surfmend surfmend-scan surfmend-explorer RUNTIME DESTINATION .
          COMPONENT tool)
  install(FILES ${manuals_txt} README.md LICENSE DESTINATION .
          COMPONENT tool)
  set(CPACK_GENERATOR ZIP)
  # The installer's own NSIS template (packaging/windows/NSIS.template.in):
  # 64-bit, for the current user, with the folder on the user's PATH.
  list(APPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows)
  set(CPACK_PACKAGE_INSTALL_DIRECTORY surfmend)
  # The PATH editor goes into the installer and the uninstaller alone.
  set(CPACK_SURFMEND_PATH_TOOL "${CMAKE_BINARY_DIR}/surfmend-path.exe")
  set(CPACK_SURFMEND_ICON "${PROJECT_SOURCE_DIR}/packaging/windows/surfmend.ico")
  set(CPACK_SURFMEND_INSTALLER_NAME
      "surfmend-${PROJECT_VERSION}-windows-x86_64-setup")
  include(CPack)
  return()
endif()

set(SURFMEND_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/surfmend)

# Debian policy wants them compressed, reproducibly (-n: no name or time).
set(man_pages_gz)
foreach(page surfmend surfmend-scan)
  set(man_page_gz ${CMAKE_BINARY_DIR}/${page}.1.gz)
  add_custom_command(OUTPUT ${man_page_gz}
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/man/${page}.1 > ${man_page_gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1 VERBATIM)
  list(APPEND man_pages_gz ${man_page_gz})
endforeach()
set(changelog_gz ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
          > ${changelog_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog VERBATIM)
add_custom_target(surfmend_package_files ALL
                  DEPENDS ${man_pages_gz} ${changelog_gz})

install(TARGETS surfmend surfmend-scan RUNTIME
        DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(FILES ${man_pages_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT tool)
install(FILES README.md DESTINATION ${SURFMEND_DOC_DIR} COMPONENT docs)
install(FILES LICENSE DESTINATION ${SURFMEND_DOC_DIR} COMPONENT license)
# Only the .deb holds these: cmake --install leaves them out.
install(FILES packaging/debian/copyright ${changelog_gz}
        DESTINATION ${SURFMEND_DOC_DIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES packaging/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME surfmend COMPONENT debian EXCLUDE_FROM_ALL)

set(SURFMEND_MAINTAINER "surfmend developers <surfmend@example.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${SURFMEND_MAINTAINER}")
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross build packages for its target, not for the machine that builds it.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  set(CPACK_RPM_PACKAGE_ARCHITECTURE aarch64)
endif()
# A Debian revision: the package is not native, its changelog is Debian's.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SURFMEND_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack puts the summary first; these are the lines of the long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Some translators write IGES Trimmed Parametric Surfaces (entity type 144)
whose outer-boundary flag N1 says there is no outer curve while the pointer
PTO still names one, and receiving systems then trim wrongly or drop faces.
surfmend believes the flag, clears the pointer and writes a complete, valid
new exchange file; surfmend-scan tells which files of an archive need the
repair, changing nothing. Licence: MIT (SPDX-License-Identifier: MIT).")

# The RPM, from the static build (-DSURFMEND_STATIC=ON), for RHEL, Rocky
# and Alma: the binary needs no libc, so the package requires nothing.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/Engineering")
set(CPACK_RPM_PACKAGE_URL "https://example.invalid/surfmend")
set(CPACK_RPM_PACKAGE_SUMMARY
    "Repairs IGES trimmed surfaces whose outer flag and pointer disagree")
set(CPACK_RPM_PACKAGE_DESCRIPTION
    "Some translators write IGES Trimmed Parametric Surfaces (entity type
144) whose outer-boundary flag N1 says there is no outer curve while the
pointer PTO still names one, and receiving systems then trim wrongly or
drop faces. surfmend believes the flag, clears the pointer and writes a
complete, valid new exchange file; surfmend-scan tells which files of an
archive need the repair, changing nothing.")
set(CPACK_RPM_PACKAGE_AUTOREQPROV OFF)
set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_SOURCE_DIR}/packaging/rpm/changelog)
# No /usr/lib/.build-id links: the package holds its files and nothing else.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define _build_id_links none
%define packager ${SURFMEND_MAINTAINER}")
# The folders that the system owns are not the package's.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/man /usr/share/man/man1 /usr/share/doc)

include(CPack)

# The Homebrew formula, for a tap: where a release lives, set here once,
# and the SHA-256 of its source tarball, which CI writes in for the
# tarball it builds (git archive of the tree, surfmend-VERSION/ inside).
set(SURFMEND_HOMEPAGE "https://surfmend.invalid/" CACHE STRING
    "the project's web address, for the Homebrew formula")
set(SURFMEND_SOURCE_URL
    "${SURFMEND_HOMEPAGE}releases/surfmend-${PROJECT_VERSION}.tar.gz"
    CACHE STRING "the release's source tarball, for the Homebrew formula")
set(SURFMEND_SOURCE_SHA256 "" CACHE STRING
    "the SHA-256 of that tarball, for the Homebrew formula")
if(SURFMEND_SOURCE_SHA256)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/homebrew/surfmend.rb.in
                 ${CMAKE_BINARY_DIR}/homebrew/surfmend.rb @ONLY)
endif()

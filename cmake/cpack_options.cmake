# Read by cpack for each generator: which components the one package of
# that generator holds.
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL tool)
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_SURFMEND_ARCHIVE_NAME}")
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
elseif(CPACK_GENERATOR STREQUAL "NSIS64")
  # One section, the files of the zip, installed as they are.
  set(CPACK_MONOLITHIC_INSTALL ON)
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_SURFMEND_INSTALLER_NAME}")
elseif(CPACK_GENERATOR STREQUAL "RPM")
  set(CPACK_RPM_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL tool docs license)
  # rpmbuild cannot work in a folder whose path has a blank: then it works
  # in a folder of this user's cache, named after the build folder and kept
  # for the next run, and the package is copied to where cpack puts it.
  if(CPACK_PACKAGE_DIRECTORY MATCHES " ")
    if(DEFINED ENV{XDG_CACHE_HOME})
      set(cache "$ENV{XDG_CACHE_HOME}")
    else()
      set(cache "$ENV{HOME}/.cache")
    endif()
    if(cache MATCHES " " OR NOT IS_ABSOLUTE "${cache}")
      message(FATAL_ERROR "rpmbuild cannot build in a path with a blank, "
              "and this user's cache (${cache}) has one too: build the RPM "
              "in a folder without blanks")
    endif()
    string(MD5 staging "${CPACK_PACKAGE_DIRECTORY}")
    set(CPACK_SURFMEND_RPM_DESTINATION "${CPACK_PACKAGE_DIRECTORY}")
    set(CPACK_PACKAGE_DIRECTORY "${cache}/surfmend-rpm/${staging}")
    set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/rpm_copy_back.cmake")
  endif()
elseif(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL tool docs debian)
else()
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  # Unpacked, the archive makes one folder named like itself:
  # surfmend-<version>-<system>-<processor>.
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_SURFMEND_ARCHIVE_NAME}")
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_COMPONENTS_ALL tool docs license)
endif()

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

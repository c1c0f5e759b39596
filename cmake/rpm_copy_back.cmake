# After cpack -G RPM staged in the user's cache (the build folder's path
# has a blank, which rpmbuild cannot take): the package is copied to the
# build folder, where cpack is asked to put it.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${package}" NAME)
  file(COPY_FILE "${package}" "${CPACK_SURFMEND_RPM_DESTINATION}/${name}")
  message(STATUS "- package: ${CPACK_SURFMEND_RPM_DESTINATION}/${name} generated.")
endforeach()

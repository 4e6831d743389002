# Removes what an installation put in place, as its manifest lists it, and
# then the folders of Orbiscope's own that are left empty. Shared folders
# (bin, share/icons/...) stay, and so does every file not in the manifest:
# the users' folders are never touched.
#   cmake -DMANIFEST=build/install_manifest.txt -P Uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} is missing (run cmake --install first)")
endif()
file(STRINGS "${MANIFEST}" files)
set(folders)
foreach(file IN LISTS files)
  if(EXISTS "$ENV{DESTDIR}${file}" OR IS_SYMLINK "$ENV{DESTDIR}${file}")
    message(STATUS "Removing $ENV{DESTDIR}${file}")
    file(REMOVE "$ENV{DESTDIR}${file}")
  endif()
  get_filename_component(folder "$ENV{DESTDIR}${file}" DIRECTORY)
  get_filename_component(name "${folder}" NAME)
  if(name STREQUAL "orbiscope")
    list(APPEND folders "${folder}")
  endif()
endforeach()
list(REMOVE_DUPLICATES folders)
# rmdir removes a folder only when it is empty.
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${folder}")
    execute_process(COMMAND rmdir "${folder}" ERROR_QUIET)
  endif()
endforeach()

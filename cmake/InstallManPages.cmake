# Run by `cmake --install` (and CPack): the manual pages the build wrote, with
# the prefix of this installation filled in, compressed as Debian keeps them.
# Given ORB_BUILT_PAGES (the pages). Installations into other prefixes may run
# at the same time: each works in a scratch folder of its own, outside the
# build, which an installation leaves as it was.
string(MD5 where "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
string(RANDOM LENGTH 8 run)
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(ORB_MAN_STAGING "$ENV{TMPDIR}")
else()
  set(ORB_MAN_STAGING /tmp)
endif()
set(ORB_MAN_STAGING "${ORB_MAN_STAGING}/orbiscope-man-${where}-${run}")
file(MAKE_DIRECTORY "${ORB_MAN_STAGING}")
set(packed)
foreach(built IN LISTS ORB_BUILT_PAGES)
  get_filename_component(page "${built}" NAME)
  file(READ "${built}" text)
  string(REPLACE "@ORB_PREFIX@" "${CMAKE_INSTALL_PREFIX}" text "${text}")
  file(WRITE "${ORB_MAN_STAGING}/${page}" "${text}")
  execute_process(COMMAND gzip -9nf "${ORB_MAN_STAGING}/${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Can't compress ${ORB_MAN_STAGING}/${page}")
  endif()
  list(APPEND packed "${ORB_MAN_STAGING}/${page}.gz")
endforeach()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/man/man1" TYPE FILE FILES ${packed})
file(REMOVE_RECURSE "${ORB_MAN_STAGING}")

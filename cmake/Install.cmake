# Installing: cmake --install build --prefix P gives
#   P/bin/teleorb, orbpack, orbserve      the commands
#   P/lib/orbiscope/logopak.dll           the logo module every user's folder starts with
#   P/lib/orbiscope/trusted.pem           the key downloaded code is checked against
#   P/lib/orbiscope/orbpack-extra.so      orbpack's importers and update commands
#   P/lib/orbiscope/logomap.txt           the logo map, unless the user's folder has one
#   P/share/metainfo                      the AppStream entry of software centres
#   P/share/applications, icons, man, doc the menu entry, the icon, the manual pages
#   P/etc/xdg/autostart (/etc/... for /usr) the reminder watcher's login entry
# The installed program keeps its files in the user's own folder
# $XDG_DATA_HOME/orbiscope (src/platform/programfolder.h); nothing is written
# beside it. Nothing is installed in share/orbiscope either: with the prefix
# ~/.local that is the user's folder, which an uninstall must leave alone.
set(ORB_MODULE_DIR lib/orbiscope)

install(TARGETS teleorb orbpack RUNTIME DESTINATION bin)
# The download developer's server and key come with their tools: installed
# whenever the build has them.
if(TARGET orbserve)
  install(TARGETS orbserve RUNTIME DESTINATION bin)
endif()
install(TARGETS logopak orbpack_extra LIBRARY DESTINATION ${ORB_MODULE_DIR})
install(FILES ${ORB_PROGRAM_DIR}/trusted.pem DESTINATION ${ORB_MODULE_DIR} OPTIONAL)

# The menu entry and the reminder watcher's login entry, written at install
# time with the installation's own paths (cmake/InstallDesktopEntries.cmake).
install(CODE "set(ORB_DESKTOP_SOURCE \"${CMAKE_SOURCE_DIR}/resources/desktop\")
include(\"${CMAKE_SOURCE_DIR}/cmake/InstallDesktopEntries.cmake\")")
# The software centres' entry (AppStream), and the logo map the importers
# read when the user's program folder has none of its own.
install(FILES ${CMAKE_SOURCE_DIR}/resources/metainfo/org.orbiscope.orbiscope.metainfo.xml DESTINATION share/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/tools/orbpack/logomap.txt DESTINATION ${ORB_MODULE_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/icons/hicolor DESTINATION share/icons)
# Manual pages: the build writes them from resources/man/*.1.in with the
# version and the entries of each command's own --help (cmake/ManPage.cmake);
# the installation fills in its prefix and compresses them, as Debian keeps
# them (cmake/InstallManPages.cmake).
set(ORB_MAN_PAGES teleorb orbpack)
if(TARGET orbserve)
  list(APPEND ORB_MAN_PAGES orbserve)
endif()
foreach(page ${ORB_MAN_PAGES})
  set(template ${CMAKE_SOURCE_DIR}/resources/man/${page}.1.in)
  set(built ${CMAKE_BINARY_DIR}/man/${page}.1)
  set(help)
  set(depends)
  if(page STREQUAL "orbpack")
    set(help -DPROGRAM=$<TARGET_FILE:orbpack>)
    set(depends orbpack orbpack_extra)
  elseif(page STREQUAL "teleorb")
    set(help -DPROGRAM=$<TARGET_FILE:teleorb>)
    set(depends teleorb)
  endif()
  add_custom_command(OUTPUT ${built}
    COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${template} -DOUT=${built} -DVERSION=${PROJECT_VERSION} ${help}
            -P ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS ${template} ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake ${depends}
    COMMENT "Writing the manual page ${page}.1")
  list(APPEND ORB_BUILT_PAGES ${built})
endforeach()
add_custom_target(manpages ALL DEPENDS ${ORB_BUILT_PAGES})
install(CODE "set(ORB_BUILT_PAGES \"${ORB_BUILT_PAGES}\")
include(\"${CMAKE_SOURCE_DIR}/cmake/InstallManPages.cmake\")")
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/orbiscope)

# `cmake --build build --target uninstall` removes what the last
# `cmake --install build` put in place, and the folders of its own it leaves
# empty; the users' folders stay.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt -P ${CMAKE_SOURCE_DIR}/cmake/Uninstall.cmake
  COMMENT "Removing the installed files" VERBATIM)

# The Debian package (scripts/package, which builds it with Debian's
# hardening flags). Its dependencies are worked out by dpkg-shlibdeps from the
# libraries the commands link (Qt 6, libcurl, OpenSSL, libical, zlib,
# libdeflate); Qt's platform plugins are a package of their own.
set(ORB_PACKAGE_REVISION 1)
set(ORB_PACKAGE_VERSION ${PROJECT_VERSION}-${ORB_PACKAGE_REVISION})
set(ORB_MAINTAINER "Orbiscope developers <developers@orbiscope.org>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orbiscope)
set(CPACK_PACKAGE_VENDOR "Orbiscope")
set(CPACK_PACKAGE_CONTACT "${ORB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TV and cinema listings viewer")
# Lines of the extended description stay within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "Orbiscope shows TV and cinema listings in Russian: what runs now on every\n"
    "channel, a channel's day, cinemas and films with show times, searches and\n"
    "reminders. orbpack imports XMLTV and JTV listings, and orbserve serves them.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ORB_PACKAGE_REVISION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl, which the program opens late, is linked by orbpack's module, so
# dpkg-shlibdeps names it already; so are zlib and libdeflate, which orbpack's
# executable opens late (teleorb and the module link them).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# A library opened late and linked by no program of the package (libical:
# the calendar) is named here by its package, as the build machine's package
# manager knows it. libcrypto, opened late by teleorb and orbpack, is linked
# by orbserve, so dpkg-shlibdeps names its package already.
foreach(soname libical.so.3)
  string(MAKE_C_IDENTIFIER "ORB_LATE_${soname}" variable)
  find_library(${variable} NAMES ${soname})
  get_filename_component(file "${${variable}}" REALPATH)
  execute_process(COMMAND dpkg-query -S "${file}" OUTPUT_VARIABLE owner ERROR_QUIET)
  if(owner MATCHES "^([a-z0-9][a-z0-9.+-]+)(:[a-z0-9]+)?: ")
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${CMAKE_MATCH_1}")
  endif()
endforeach()
# The fonts, and Qt's own texts (context menus, standard dialogs) in Russian.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine, fonts-dejavu-core, qt6-translations-l10n")
# What the package puts under /etc is the administrator's to change.
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "/etc/xdg/autostart/orbiscope-reminders.desktop\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)
# The private libraries of /usr/lib/orbiscope need no ldconfig, which CPack
# would call from maintainer scripts of its own: the finished package is
# rebuilt without them (cmake/DebianPackage.cmake).
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/DebianPackage.cmake)

# The package's documents: the copyright in Debian's machine-readable form,
# the changelog and the lintian overrides (each with its reason). Installed
# only into the package's staging; other installations get the copyright.
configure_file(${CMAKE_SOURCE_DIR}/resources/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog.Debian @ONLY)
install(FILES ${CMAKE_SOURCE_DIR}/resources/debian/copyright DESTINATION share/doc/orbiscope)
install(CODE "set(ORB_DEBIAN_CHANGELOG \"${CMAKE_BINARY_DIR}/debian/changelog.Debian\")
set(ORB_DEBIAN_OVERRIDES \"${CMAKE_SOURCE_DIR}/resources/debian/orbiscope.lintian-overrides\")")
install(CODE [[
  # CPack installs into its staging folder, by DESTDIR or by the prefix.
  if("$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" MATCHES "/_CPack_Packages/")
    string(RANDOM LENGTH 8 orb_run)
    set(orb_staging /tmp)
    if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
      set(orb_staging "$ENV{TMPDIR}")
    endif()
    set(orb_staging "${orb_staging}/orbiscope-docs-${orb_run}")
    file(MAKE_DIRECTORY "${orb_staging}")
    file(COPY_FILE "${ORB_DEBIAN_CHANGELOG}" "${orb_staging}/changelog.Debian")
    execute_process(COMMAND gzip -9n "${orb_staging}/changelog.Debian" RESULT_VARIABLE orb_status)
    if(NOT orb_status EQUAL 0)
      message(FATAL_ERROR "Can't compress the changelog")
    endif()
    file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/doc/orbiscope" TYPE FILE
         FILES "${orb_staging}/changelog.Debian.gz")
    file(COPY_FILE "${ORB_DEBIAN_OVERRIDES}" "${orb_staging}/orbiscope")
    file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/lintian/overrides" TYPE FILE
         FILES "${orb_staging}/orbiscope")
    file(REMOVE_RECURSE "${orb_staging}")
  endif()
]])
include(CPack)

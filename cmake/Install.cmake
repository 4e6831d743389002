# Installing: cmake --install build --prefix P gives
#   P/bin/teleorb, orbpack, orbserve      the commands
#   P/lib/orbiscope/logopak.dll           the logo module every user's folder starts with
#   P/lib/orbiscope/trusted.pem           the key downloaded code is checked against
#   P/lib/orbiscope/orbpack-extra.so      orbpack's importers and update commands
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

install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/orbiscope.desktop DESTINATION share/applications)
# The reminder watcher starts at login: /etc/xdg/autostart for the system's
# /usr (the .deb), PREFIX/etc/xdg/autostart otherwise (teleorb looks there
# too). Its Exec names the installed orbpack, which need not be on PATH.
install(CODE "set(orb_autostart_source \"${CMAKE_SOURCE_DIR}/resources/desktop/orbiscope-reminders.desktop\")
  set(orb_autostart_staging \"${CMAKE_BINARY_DIR}/autostart\")")
install(CODE [[
  set(orb_root "")
  set(orb_prefix "${CMAKE_INSTALL_PREFIX}")
  # CPack stages the package's /usr as <staging>/usr.
  if(orb_prefix MATCHES "^(.*/_CPack_Packages/.*)/usr$")
    set(orb_root "${CMAKE_MATCH_1}")
    set(orb_prefix /usr)
  endif()
  if(orb_prefix STREQUAL "/usr")
    set(orb_autostart_dir "${orb_root}/etc/xdg/autostart")
  else()
    set(orb_autostart_dir "${orb_prefix}/etc/xdg/autostart")
  endif()
  file(READ "${orb_autostart_source}" orb_entry)
  string(REPLACE "Exec=orbpack " "Exec=${orb_prefix}/bin/orbpack " orb_entry "${orb_entry}")
  file(WRITE "${orb_autostart_staging}/orbiscope-reminders.desktop" "${orb_entry}")
  file(INSTALL DESTINATION "${orb_autostart_dir}" TYPE FILE FILES "${orb_autostart_staging}/orbiscope-reminders.desktop")
]])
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
set(ORB_MAN_STAGING \"${CMAKE_BINARY_DIR}/man/installed\")
include(\"${CMAKE_SOURCE_DIR}/cmake/InstallManPages.cmake\")")
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/orbiscope)

# `cmake --build build --target uninstall` removes what the last
# `cmake --install build` put in place, and the folders of its own it leaves
# empty; the users' folders stay.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt -P ${CMAKE_SOURCE_DIR}/cmake/Uninstall.cmake
  COMMENT "Removing the installed files" VERBATIM)

# The Debian package (scripts/package). Its dependencies are worked out by
# dpkg-shlibdeps from the libraries the commands link (Qt 6, libcurl,
# OpenSSL, libical, zlib); Qt's platform plugins are a package of their own.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orbiscope)
set(CPACK_PACKAGE_VENDOR "Orbiscope")
set(CPACK_PACKAGE_CONTACT "Orbiscope developers <orbiscope@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TV and cinema listings viewer")
set(CPACK_PACKAGE_DESCRIPTION
    "Orbiscope shows TV and cinema listings in Russian: what runs now on every channel,\n a channel's day, cinemas and films with show times, searches and reminders.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is opened by the download worker, not linked, so it is named here.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libcurl4")
# The fonts, and Qt's own texts (context menus, standard dialogs) in Russian.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine, fonts-dejavu-core, qt6-translations-l10n")
# What the package puts under /etc is the administrator's to change.
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "/etc/xdg/autostart/orbiscope-reminders.desktop\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)
include(CPack)

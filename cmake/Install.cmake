# Installing: cmake --install build --prefix P gives
#   P/bin/teleorb, orbpack, orbserve      the commands
#   P/lib/orbiscope/logopak.dll           the logo module every user's folder starts with
#   P/lib/orbiscope/orbpack-extra.so      orbpack's importers and update commands
#   P/share/orbiscope/trusted.pem         the key downloaded code is checked against
#   P/share/applications, icons, man      the menu entry, the icon, the manual pages
#   P/etc/xdg/autostart (/etc/... for /usr) the reminder watcher's login entry
# The installed program keeps its files in the user's own folder
# (src/platform/programfolder.h); nothing is written beside it.
set(ORB_MODULE_DIR lib/orbiscope)
set(ORB_SHARED_DIR share/orbiscope)

install(TARGETS teleorb orbpack RUNTIME DESTINATION bin)
# The download developer's server and key come with their tools: installed
# whenever the build has them.
if(TARGET orbserve)
  install(TARGETS orbserve RUNTIME DESTINATION bin)
endif()
install(TARGETS logopak orbpack_extra LIBRARY DESTINATION ${ORB_MODULE_DIR})
install(FILES ${ORB_PROGRAM_DIR}/trusted.pem DESTINATION ${ORB_SHARED_DIR} OPTIONAL)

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
# Manual pages go in compressed, as Debian keeps them.
set(ORB_MAN_PAGES teleorb orbpack)
if(TARGET orbserve AND EXISTS ${CMAKE_SOURCE_DIR}/resources/man/orbserve.1)
  list(APPEND ORB_MAN_PAGES orbserve)
endif()
foreach(page ${ORB_MAN_PAGES})
  set(source ${CMAKE_SOURCE_DIR}/resources/man/${page}.1)
  set(packed ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9nc ${source} > ${packed}
    DEPENDS ${source} COMMENT "Compressing ${page}.1")
  list(APPEND ORB_PACKED_PAGES ${packed})
endforeach()
add_custom_target(manpages ALL DEPENDS ${ORB_PACKED_PAGES})
install(FILES ${ORB_PACKED_PAGES} DESTINATION share/man/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/orbiscope)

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
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine, fonts-dejavu-core")
# What the package puts under /etc is the administrator's to change.
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "/etc/xdg/autostart/orbiscope-reminders.desktop\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)
include(CPack)

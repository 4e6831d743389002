# Run by `cmake --install` (and CPack): the menu entry and the reminder
# watcher's login entry, their Exec naming this installation's commands, which
# need not be on PATH. Given ORB_DESKTOP_SOURCE (resources/desktop). Written
# per installation into a scratch folder of its own, never into the build, so
# installs into other prefixes neither share nor overwrite an entry.
set(orb_root "")
set(orb_prefix "${CMAKE_INSTALL_PREFIX}")
# CPack stages the package's /usr as <staging>/usr.
if(orb_prefix MATCHES "^(.*/_CPack_Packages/.*)/usr$")
  set(orb_root "${CMAKE_MATCH_1}")
  set(orb_prefix /usr)
endif()
string(REGEX REPLACE "/+$" "" orb_prefix "${orb_prefix}")
# The system's /usr starts the watcher from /etc/xdg/autostart, any other
# prefix from PREFIX/etc/xdg/autostart (teleorb looks there too).
if(orb_prefix STREQUAL "/usr")
  set(orb_autostart_dir "${orb_root}/etc/xdg/autostart")
else()
  set(orb_autostart_dir "${orb_prefix}/etc/xdg/autostart")
endif()

# A path as an Exec key takes it: quoted when it holds a character the
# Exec key reserves (space, quotes, ...), with ", `, $ and \ escaped inside the quotes.
function(orb_exec_path out path)
  if(path MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
    string(REPLACE "\\" "\\\\\\\\" path "${path}")
    string(REPLACE "\"" "\\\\\"" path "${path}")
    string(REPLACE "`" "\\\\`" path "${path}")
    string(REPLACE "$" "\\\\$" path "${path}")
    set(path "\"${path}\"")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

string(MD5 orb_where "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
string(RANDOM LENGTH 8 orb_run)
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(orb_staging "$ENV{TMPDIR}")
else()
  set(orb_staging /tmp)
endif()
set(orb_staging "${orb_staging}/orbiscope-install-${orb_where}-${orb_run}")
file(MAKE_DIRECTORY "${orb_staging}")

foreach(orb_entry_name orbiscope.desktop orbiscope-reminders.desktop)
  file(READ "${ORB_DESKTOP_SOURCE}/${orb_entry_name}" orb_entry)
  if(orb_entry_name STREQUAL "orbiscope.desktop")
    orb_exec_path(orb_command "${orb_prefix}/bin/teleorb")
    string(REPLACE "\nExec=teleorb\n" "\nExec=${orb_command}\n" orb_entry "${orb_entry}")
    set(orb_destination "${CMAKE_INSTALL_PREFIX}/share/applications")
  else()
    orb_exec_path(orb_command "${orb_prefix}/bin/orbpack")
    string(REPLACE "\nExec=orbpack " "\nExec=${orb_command} " orb_entry "${orb_entry}")
    set(orb_destination "${orb_autostart_dir}")
  endif()
  file(WRITE "${orb_staging}/${orb_entry_name}" "${orb_entry}")
  file(INSTALL DESTINATION "${orb_destination}" TYPE FILE FILES "${orb_staging}/${orb_entry_name}")
endforeach()
file(REMOVE_RECURSE "${orb_staging}")

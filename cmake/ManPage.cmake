# Writes a manual page from its template, run by the build:
#   cmake -DTEMPLATE=page.1.in -DOUT=page.1 -DVERSION=x.y.z [-DPROGRAM=command] -P ManPage.cmake
# @ORB_VERSION@ becomes the version. @ORB_HELP@ becomes the entries of
# `PROGRAM --help`: every line that starts with two spaces and the command's
# name or a dash opens an entry (its synopsis up to a gap of two spaces, the
# rest its description); deeper indented lines continue it: the description
# once it has begun or when indented 30 columns or more, else the synopsis. So whatever --help lists, the
# page lists too, spelt the same. @ORB_PREFIX@ is left for the installation.

# Text as roff reads it: backslashes and dashes escaped, no line starting
# with a control character.
function(orb_roff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  if(text MATCHES "^[.']")
    set(text "\\&${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(orb_flush list synopsis description)
  if(synopsis STREQUAL "")
    return()
  endif()
  # The command and its subcommand in bold, the arguments as written.
  orb_roff(synopsis "${synopsis}")
  if(synopsis MATCHES "^(${name} [^ ]+)(.*)$")
    set(synopsis "\\fB${CMAKE_MATCH_1}\\fR${CMAKE_MATCH_2}")
  else()
    set(synopsis "\\fB${synopsis}\\fR")
  endif()
  orb_roff(description "${description}")
  set(${list} "${${list}}.TP\n${synopsis}\n${description}\n" PARENT_SCOPE)
endfunction()

file(READ "${TEMPLATE}" page)
string(REPLACE "@ORB_VERSION@" "${VERSION}" page "${page}")

if(PROGRAM)
  get_filename_component(name "${PROGRAM}" NAME)
  # Sanitizer builds: the help is wanted, not the leak report at exit.
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
  execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR help STREQUAL "")
    message(FATAL_ERROR "${name} --help failed (${status}): ${errors}")
  endif()
  set(entries "")
  set(synopsis "")
  set(description "")
  # Line by line without CMake lists, which would split at ";" and join
  # across "[".
  while(NOT help STREQUAL "")
    string(FIND "${help}" "\n" end)
    if(end EQUAL -1)
      set(line "${help}")
      set(help "")
    else()
      string(SUBSTRING "${help}" 0 ${end} line)
      math(EXPR end "${end} + 1")
      string(SUBSTRING "${help}" ${end} -1 help)
    endif()
    if(line MATCHES "^  (${name} |-)")
      orb_flush(entries "${synopsis}" "${description}")
      string(REGEX REPLACE "^  " "" line "${line}")
      if(line MATCHES "^([^ ]+( [^ ]+)*)  +([^ ].*)$")
        set(synopsis "${CMAKE_MATCH_1}")
        set(description "${CMAKE_MATCH_3}")
      else()
        set(synopsis "${line}")
        set(description "")
      endif()
    elseif(NOT synopsis STREQUAL "" AND line MATCHES "^(   +)([^ ].*)$")
      string(LENGTH "${CMAKE_MATCH_1}" indent)
      set(text "${CMAKE_MATCH_2}")
      if(indent GREATER_EQUAL 30 OR NOT description STREQUAL "")
        string(STRIP "${description} ${text}" description)
      else()
        string(STRIP "${synopsis} ${text}" synopsis)
      endif()
    else()
      orb_flush(entries "${synopsis}" "${description}")
      set(synopsis "")
      set(description "")
    endif()
  endwhile()
  orb_flush(entries "${synopsis}" "${description}")
  if(entries STREQUAL "")
    message(FATAL_ERROR "${name} --help lists nothing for its manual page")
  endif()
  string(REPLACE "@ORB_HELP@\n" "${entries}" page "${page}")
endif()

file(WRITE "${OUT}.new" "${page}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")

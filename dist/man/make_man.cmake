# Writes a manual page from its template and the program's own --help text, so the
# options listed in the page are always those the program takes.
#   cmake -DPROGRAM=... -DTEMPLATE=....1.in -DOUTPUT=....1 -DVERSION=... -DHOME=... -P make_man.cmake
foreach(_v PROGRAM TEMPLATE OUTPUT VERSION HOME)
  if(NOT DEFINED ${_v})
    message(FATAL_ERROR "make_man.cmake: ${_v} is not set")
  endif()
endforeach()
# A home folder of its own, so asking for the help leaves nothing beside the program.
set(ENV{VELOMARK_HOME} "${HOME}")
set(ENV{QT_QPA_PLATFORM} "offscreen")
set(ENV{ASAN_OPTIONS} "detect_leaks=0")  # a sanitized build makes its pages too
execute_process(COMMAND "${PROGRAM}" --help
  OUTPUT_VARIABLE _help ERROR_VARIABLE _err RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0 OR _help STREQUAL "")
  message(FATAL_ERROR "make_man.cmake: '${PROGRAM} --help' failed (${_rc}): ${_err}")
endif()
# Verbatim in roff: a backslash is \e, a minus is \-, and a line may not begin with a
# control character.
string(REPLACE "\\" "\\e" _help "${_help}")
string(REPLACE "-" "\\-" _help "${_help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" _help "${_help}")
string(REGEX REPLACE "\n$" "" HELP "${_help}")
string(TIMESTAMP _year "%Y")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)

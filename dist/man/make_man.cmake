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
function(roff_verbatim _in _out)
  set(_t "${_in}")
  string(REPLACE "\\" "\\e" _t "${_t}")
  string(REPLACE "-" "\\-" _t "${_t}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" _t "${_t}")
  string(REGEX REPLACE "\n$" "" _t "${_t}")
  set(${_out} "${_t}" PARENT_SCOPE)
endfunction()
roff_verbatim("${_help}" HELP)

# A page whose template asks for @COMMANDS_HELP@ gets each command's own --help (the
# commands are those its "Commands:" lines name), one subsection each.
set(COMMANDS_HELP "")
file(READ "${TEMPLATE}" _template)
string(FIND "${_template}" "@COMMANDS_HELP" _at)  # (without its closing @, which a script would expand)
if(_at GREATER -1)
  string(REGEX MATCH "Commands:\n(.*)" _block "${_help}")
  string(REGEX REPLACE "\n\n.*" "" _block "${CMAKE_MATCH_1}")
  string(REGEX MATCHALL "(^|\n)  [a-z][a-z-]*" _words "${_block}")
  foreach(_w ${_words})
    string(STRIP "${_w}" _command)
    execute_process(COMMAND "${PROGRAM}" ${_command} --help
      OUTPUT_VARIABLE _own ERROR_VARIABLE _err RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0 OR _own STREQUAL "")
      message(FATAL_ERROR "make_man.cmake: '${PROGRAM} ${_command} --help' failed (${_rc}): ${_err}")
    endif()
    roff_verbatim("${_own}" _own)
    string(REPLACE "-" "\\-" _title "${_command}")
    string(APPEND COMMANDS_HELP ".SS ${_title}\n.nf\n${_own}\n.fi\n")
  endforeach()
  string(REGEX REPLACE "\n$" "" COMMANDS_HELP "${COMMANDS_HELP}")
endif()
string(TIMESTAMP _year "%Y")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)

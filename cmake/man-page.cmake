# Writes the man page of orvend from its own help text: cmake -DORVEND=...
# -DOUTPUT=orvend.1 -P man-page.cmake. The overview gives the synopsis and the
# command list; each command's help is a section of its own.
function(run_help out)
  execute_process(COMMAND "${ORVEND}" ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${ORVEND} ${ARGN} failed: ${failed}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Help text as roff: backslashes and leading dots or quotes escaped, the text
# kept as laid out.
function(as_roff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  set(${out} ".nf\n${text}.fi\n" PARENT_SCOPE)
endfunction()

run_help(overview --help)
run_help(version --version)
string(STRIP "${version}" version)
string(REGEX MATCHALL "\n  [a-z]+ [A-Z]" lines "${overview}")
set(commands)
foreach(line IN LISTS lines)
  string(REGEX MATCH "[a-z]+" command "${line}")
  list(APPEND commands "${command}")
endforeach()

# SOURCE_DATE_EPOCH, when set, gives the date (reproducible packages).
string(TIMESTAMP date "%Y-%m-%d" UTC)
as_roff(synopsis "${overview}")
set(page ".TH ORVEND 1 \"${date}\" \"${version}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\norvend \\- export scenes as QOB and ROB model files and MAP level maps\n")
string(APPEND page ".SH SYNOPSIS\n${synopsis}")
string(APPEND page ".SH DESCRIPTION\nThe exporter off the modelling host: the same export code as the Windows plug-in,\n"
  "with the host replaced by a scene file, the registry by a settings file and the options\n"
  "dialog by actions given on the command line. The full manual is in\n"
  ".I /usr/share/doc/orvend/cli.md\n.\n")
foreach(command IN LISTS commands)
  run_help(help help ${command})
  as_roff(text "${help}")
  string(TOUPPER "${command}" title)
  string(APPEND page ".SH ${title}\n${text}")
endforeach()
string(APPEND page ".SH SEE ALSO\nThe documents in\n.IR /usr/share/doc/orvend/ .\n")
file(WRITE "${OUTPUT}" "${page}")

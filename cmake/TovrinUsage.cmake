# Makes what the program says about its options, environment and files from
# the one list of them (data/usage.txt), at build time:
#   cmake -DUSAGE=<list> -DOUTPUT=<file.inc> -P TovrinUsage.cmake
#     the list as C++ initialisers, {UsageKind::..., "names", "text"}, for --help;
#   cmake -DUSAGE=<list> -DOUTPUT=<man page> -DMAN_IN=<page.in> -DTOVRIN_RELEASE_DATE=...
#         -DPROJECT_VERSION=... -P TovrinUsage.cmake
#     the man page, whose @TOVRIN_MAN_OPTIONS@, @TOVRIN_MAN_ENVIRONMENT@ and
#     @TOVRIN_MAN_FILES@ become the list's entries of that kind.
# tovrin_usage_command(<output> [MAN_IN <page.in>]) adds the build step.

set(TOVRIN_USAGE_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(tovrin_usage_command output)
  cmake_parse_arguments(ARG "" "MAN_IN" "" ${ARGN})
  set(list ${PROJECT_SOURCE_DIR}/data/usage.txt)
  set(args -DUSAGE=${list} -DOUTPUT=${output})
  set(depends ${list} ${TOVRIN_USAGE_SCRIPT})
  if(ARG_MAN_IN)
    list(APPEND args -DMAN_IN=${ARG_MAN_IN} -DTOVRIN_RELEASE_DATE=${TOVRIN_RELEASE_DATE}
         -DPROJECT_VERSION=${PROJECT_VERSION})
    list(APPEND depends ${ARG_MAN_IN})
  endif()
  get_filename_component(name ${output} NAME)
  add_custom_command(OUTPUT ${output} COMMAND ${CMAKE_COMMAND} ${args} -P ${TOVRIN_USAGE_SCRIPT}
                     DEPENDS ${depends} COMMENT "Making ${name} from data/usage.txt")
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE OR NOT DEFINED USAGE)
  return()
endif()

# A word of the text that starts with a dash is an option: a minus sign in
# roff, not a hyphen.
function(roff_text text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|[ (])--" "\\1\\\\-\\\\-" text "${text}")
  string(REGEX REPLACE "(^|[ (])-" "\\1\\\\-" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(STRINGS ${USAGE} lines ENCODING UTF-8)
set(cpp "// Made from data/usage.txt by cmake/TovrinUsage.cmake.\n")
foreach(kind option environment file)
  set(man_${kind} "")
endforeach()
foreach(line IN LISTS lines)
  if(line MATCHES "^#" OR line MATCHES "^[ \t]*$")
    continue()
  endif()
  if(NOT line MATCHES "^(option|environment|file) \\| ([^|]+) \\| ([^|]+)$")
    message(FATAL_ERROR "${USAGE}: not <kind> | <names> | <text>: ${line}")
  endif()
  set(kind ${CMAKE_MATCH_1})
  set(names "${CMAKE_MATCH_2}")
  set(text "${CMAKE_MATCH_3}")

  # C++: kind, names and text as string literals.
  string(SUBSTRING ${kind} 0 1 first)
  string(TOUPPER ${first} first)
  string(SUBSTRING ${kind} 1 -1 rest)
  foreach(part names text)
    string(REPLACE "\\" "\\\\" ${part}_c "${${part}}")
    string(REPLACE "\"" "\\\"" ${part}_c "${${part}_c}")
  endforeach()
  string(APPEND cpp "{UsageKind::${first}${rest}, \"${names_c}\", \"${text_c}\"},\n")

  # roff: a tagged paragraph, the names bold (a file in italics, in the data
  # folder), the text a sentence.
  string(REPLACE "-" "\\-" names_roff "${names}")
  if(kind STREQUAL "file")
    set(tag ".I ~/.local/share/tovrin/${names_roff}")
  elseif(names_roff MATCHES ", ")
    string(REPLACE ", " " \", \" " names_roff "${names_roff}")
    set(tag ".BR ${names_roff}")
  else()
    set(tag ".B ${names_roff}")
  endif()
  string(SUBSTRING "${text}" 0 1 first)
  string(TOUPPER "${first}" first)
  string(SUBSTRING "${text}" 1 -1 rest)
  roff_text("${first}${rest}." sentence)
  string(APPEND man_${kind} ".TP\n${tag}\n${sentence}\n")
endforeach()

if(NOT DEFINED MAN_IN)
  file(WRITE ${OUTPUT} "${cpp}")
else()
  foreach(kind option environment file)
    string(REGEX REPLACE "\n$" "" man_${kind} "${man_${kind}}")
  endforeach()
  set(TOVRIN_MAN_OPTIONS "${man_option}")
  set(TOVRIN_MAN_ENVIRONMENT "${man_environment}")
  set(TOVRIN_MAN_FILES "${man_file}")
  file(READ ${MAN_IN} page)
  string(CONFIGURE "${page}" page @ONLY)
  file(WRITE ${OUTPUT} "${page}")
endif()

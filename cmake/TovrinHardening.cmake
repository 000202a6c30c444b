# The hardening a distribution's own build flags give a program, on by
# default so a plain `cmake -DCMAKE_BUILD_TYPE=Release` build has it too:
# a stack protector, stack clash protection and control-flow protection
# (the last two where the compiler has them), glibc's checked variants of the
# string and memory functions (_FORTIFY_SOURCE, which needs the optimiser, so
# not in Debug builds) and every symbol bound at start (BIND_NOW; with RELRO
# the whole relocation table is then read-only). PIE and RELRO are the
# toolchain's defaults already.
#
# It only ever adds: a distribution's flags stay as they are and come first,
# and a protection of a kind they (or, for _FORTIFY_SOURCE, the compiler
# itself) already choose is left to them. Ours would come after theirs, and
# the last of a kind wins: a -fstack-protector-all or a _FORTIFY_SOURCE=3 is
# never lowered, and a protection they turn off stays off.
option(TOVRIN_HARDENING "Build with stack protectors, _FORTIFY_SOURCE, control-flow protection and BIND_NOW" ON)
if(TOVRIN_HARDENING)
  include(CheckCXXCompilerFlag)
  include(CheckCXXSourceCompiles)
  # Flags of every build type, as the compiler sees them before ours.
  set(given_flags "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}")
  foreach(type DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
    string(APPEND given_flags " ${CMAKE_C_FLAGS_${type}} ${CMAKE_CXX_FLAGS_${type}}")
  endforeach()

  # <flag>|<any flag of its kind, on, off or another strength>
  set(protections
      "-fstack-protector-strong|-f(no-)?stack-protector(-[a-z]+)?"
      "-fstack-clash-protection|-f(no-)?stack-clash-protection"
      "-fcf-protection|-f(no-)?cf-protection(=[a-z]+)?")
  foreach(protection ${protections})
    string(REPLACE "|" ";" parts "${protection}")
    list(GET parts 0 flag)
    list(GET parts 1 kind)
    if(" ${given_flags} " MATCHES " ${kind} ")
      message(STATUS "${flag}: the build flags choose their own")
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "TOVRIN_HAS${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
      add_compile_options(${flag})
    endif()
  endforeach()

  set(CMAKE_REQUIRED_FLAGS "-O2")
  check_cxx_source_compiles("
    #ifndef _FORTIFY_SOURCE
    #error none
    #endif
    int main() { return 0; }" TOVRIN_COMPILER_FORTIFIES)
  unset(CMAKE_REQUIRED_FLAGS)
  if(given_flags MATCHES "-D *_FORTIFY_SOURCE" OR TOVRIN_COMPILER_FORTIFIES)
    message(STATUS "_FORTIFY_SOURCE: the level the build flags or the compiler give")
  else()
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>")
  endif()
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()

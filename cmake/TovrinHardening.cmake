# The hardening a distribution's own build flags give a program, on by
# default so a plain `cmake -DCMAKE_BUILD_TYPE=Release` build has it too:
# a stack protector, glibc's checked variants of the string and memory
# functions (_FORTIFY_SOURCE, which needs the optimiser, so not in Debug
# builds) and every symbol bound at start (BIND_NOW; with RELRO the whole
# relocation table is then read-only). PIE and RELRO are the toolchain's
# defaults already. Distributions that pass their own flags turn it off.
option(TOVRIN_HARDENING "Build with stack protector, _FORTIFY_SOURCE and BIND_NOW" ON)
if(TOVRIN_HARDENING)
  add_compile_options(-fstack-protector-strong
                      "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()

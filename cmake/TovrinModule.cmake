# tovrin_module(NAME [DEPS target...])
# Builds every .cpp of the calling folder into the static library tovrin_NAME.
# A folder with no sources yet becomes an interface library, so that
# dependents can already link it.
set(TOVRIN_WARNINGS -Wall -Wextra -Werror)

function(tovrin_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(tovrin_${name} STATIC ${sources})
    target_compile_options(tovrin_${name} PRIVATE ${TOVRIN_WARNINGS})
    target_include_directories(tovrin_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(tovrin_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(tovrin_${name} INTERFACE)
    target_include_directories(tovrin_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(tovrin_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# tovrin_module(NAME [ROOMS folder...] [DEPS target...])
# Builds every .cpp of the calling folder into the static library tovrin_NAME.
# ROOMS names subfolders whose .cpp files belong to the same library: a large
# module sorts its files into rooms without splitting what links as one.
# A folder with no sources yet becomes an interface library, so that
# dependents can already link it.
# Warnings are always on; they stop the build only when TOVRIN_WERROR asks for
# it (scripts/build does, for development and CI), so a packager's build with
# another compiler version never fails on a new warning.
option(TOVRIN_WERROR "Treat compiler warnings in our code as errors" OFF)
set(TOVRIN_WARNINGS -Wall -Wextra)
if(TOVRIN_WERROR)
  list(APPEND TOVRIN_WARNINGS -Werror)
endif()

function(tovrin_module name)
  cmake_parse_arguments(ARG "" "" "ROOMS;DEPS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(room ${ARG_ROOMS})
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${room}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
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

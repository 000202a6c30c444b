# Where the page compiled into the program comes from, decided when
# configuring, before anything else, so a tree that cannot give a page stops
# at once:
# - TOVRIN_PAGE_DIR: an already built page (the output folder of the page's
#   build: index.html, assets/, fonts/ and the packages' notices);
# - else ui/node_modules: the page is built from ui/ with npm (src/shell);
# - else ui/dist: the built page a source tarball of scripts/dist holds.
# Sets TOVRIN_UI_DIR, TOVRIN_PAGE_NOTICES (the notices' file name in the
# page), TOVRIN_PAGE_PREBUILT (the built page's folder, or empty); npm is
# TOVRIN_NPM of cmake/TovrinNode.cmake.
set(TOVRIN_PAGE_DIR "" CACHE PATH
    "An already built page (the output folder of the page's build) to compile in instead of building it with npm")
set(TOVRIN_UI_DIR ${PROJECT_SOURCE_DIR}/ui)
set(TOVRIN_PAGE_NOTICES third-party-notices.txt)
set(TOVRIN_PAGE_PREBUILT "")
if(TOVRIN_PAGE_DIR)
  get_filename_component(TOVRIN_PAGE_PREBUILT ${TOVRIN_PAGE_DIR} ABSOLUTE)
elseif(NOT EXISTS ${TOVRIN_UI_DIR}/node_modules AND EXISTS ${TOVRIN_UI_DIR}/dist/index.html)
  set(TOVRIN_PAGE_PREBUILT ${TOVRIN_UI_DIR}/dist)
endif()

if(TOVRIN_PAGE_PREBUILT)
  foreach(required index.html ${TOVRIN_PAGE_NOTICES})
    if(NOT EXISTS ${TOVRIN_PAGE_PREBUILT}/${required})
      message(FATAL_ERROR "The built page ${TOVRIN_PAGE_PREBUILT} has no ${required}: give the output folder of the page's build.")
    endif()
  endforeach()
  message(STATUS "Compiling in the built page ${TOVRIN_PAGE_PREBUILT} (npm is not used)")
elseif(NOT EXISTS ${TOVRIN_UI_DIR}/node_modules)
  message(FATAL_ERROR
    "The page cannot be built: ui/node_modules is missing and no built page was given. Run `npm ci` in ui/ "
    "(scripts/setup does), or configure with -DTOVRIN_PAGE_DIR=<the output folder of the page's build>, or build "
    "from a source tarball made by scripts/dist, which holds the built page.")
else()
  if(NOT TOVRIN_NPM)
    message(FATAL_ERROR "The page is built with npm, which is not on PATH: run scripts/setup (or give -DTOVRIN_PAGE_DIR=<a built page>).")
  endif()
endif()

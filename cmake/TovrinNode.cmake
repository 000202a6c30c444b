# The Node.js the page's build and tests run on: the system's, or, where that
# is older than the page's tools need, the one scripts/setup installed into
# .cache/node of this tree. npm runs on whichever `node` comes first on PATH,
# so every command that runs npm or node gets that folder put first on PATH.
# Sets TOVRIN_NPM and TOVRIN_NODE (empty when not found), TOVRIN_NODE_ENV (a
# command prefix for custom commands, empty with the system's Node.js) and
# TOVRIN_NODE_PATH_CHANGE (what tovrin_tests_use_node below gives a test).
# Searched at every configure, never cached: a Node.js installed or removed
# by scripts/setup since the last configure is taken at the next.
set(own_node_bin ${PROJECT_SOURCE_DIR}/.cache/node/bin)
if(EXISTS ${own_node_bin}/node AND EXISTS ${own_node_bin}/npm)
  find_program(TOVRIN_NPM npm PATHS ${own_node_bin} NO_DEFAULT_PATH NO_CACHE)
  find_program(TOVRIN_NODE node PATHS ${own_node_bin} NO_DEFAULT_PATH NO_CACHE)
  set(TOVRIN_NODE_PATH_CHANGE "PATH=path_list_prepend:${own_node_bin}")
  set(TOVRIN_NODE_ENV ${CMAKE_COMMAND} -E env --modify ${TOVRIN_NODE_PATH_CHANGE})
  message(STATUS "The page's tools run on the Node.js in ${own_node_bin}")
else()
  find_program(TOVRIN_NPM npm NO_CACHE)
  find_program(TOVRIN_NODE node NO_CACHE)
  set(TOVRIN_NODE_PATH_CHANGE "")
  set(TOVRIN_NODE_ENV "")
endif()
foreach(tool TOVRIN_NPM TOVRIN_NODE)
  if(NOT ${tool})
    set(${tool} "")
  endif()
endforeach()

# tovrin_tests_use_node(<test>...): the tests run npm or node on that Node.js.
function(tovrin_tests_use_node)
  if(TOVRIN_NODE_PATH_CHANGE)
    set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT_MODIFICATION "${TOVRIN_NODE_PATH_CHANGE}")
  endif()
endfunction()

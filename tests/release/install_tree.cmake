# Installs the build into a fresh prefix as a user of the release would, and the symbols
# component into a second one:
#   cmake -DBUILD=<build dir> -DPREFIX=<release tree> -DSYMBOLS=<symbols tree> -P install_tree.cmake
cmake_minimum_required(VERSION 3.20)

foreach(prefix ${PREFIX} ${SYMBOLS})
  file(REMOVE_RECURSE ${prefix})
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} --prefix ${PREFIX} failed: ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${SYMBOLS} --component symbols
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} --prefix ${SYMBOLS} --component symbols failed: ${status}")
endif()

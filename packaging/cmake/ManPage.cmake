# Writes a program's manual page from its --help and --version with help2man, compressed as
# Debian keeps manual pages. Run at install time:
#   cmake -DPROGRAM=... -DNAME=... -DDESCRIPTION=... -DOUTPUT=.../name.1.gz -P ManPage.cmake
cmake_minimum_required(VERSION 3.25)
find_program(HELP2MAN help2man)
find_program(GZIP gzip)
if(NOT HELP2MAN OR NOT GZIP)
  message(WARNING "help2man or gzip is missing (scripts/install-deps help2man): no manual page "
                  "for ${NAME}")
  return()
endif()
get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
string(REGEX REPLACE "\\.gz$" "" page "${OUTPUT}")
# ZorvApp answers --help and --version without a display; offscreen keeps Qt from asking.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          ${HELP2MAN} --no-info --no-discard-stderr --section=1 --name=${DESCRIPTION}
          --version-option=--version --help-option=--help --output=${page} ${PROGRAM}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man could not write the manual page of ${NAME}")
endif()
execute_process(COMMAND ${GZIP} -9nf ${page} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip could not compress ${page}")
endif()

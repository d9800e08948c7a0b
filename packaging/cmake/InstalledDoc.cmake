# The installed copy of a document: where it says something only of the source tree, it says
# what holds once installed. A document marks such passages
#   <!-- source tree -->
#   what the source tree's reader needs
#   <!-- installed
#   what the installed copy's reader needs
#   -->
# (the installed text stays hidden in the source tree). Run at build time:
#   cmake -DINPUT=... -DOUTPUT=... -P InstalledDoc.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${INPUT}" text)
set(result "")
while(TRUE)
  string(FIND "${text}" "<!-- source tree -->\n" start)
  if(start EQUAL -1)
    break()
  endif()
  string(SUBSTRING "${text}" 0 ${start} before)
  math(EXPR after_start "${start} + 21")
  string(SUBSTRING "${text}" ${after_start} -1 text)
  string(FIND "${text}" "<!-- installed\n" installed)
  if(installed EQUAL -1)
    message(FATAL_ERROR "${INPUT}: a source tree passage without its installed text")
  endif()
  math(EXPR installed_start "${installed} + 15")
  string(SUBSTRING "${text}" ${installed_start} -1 text)
  string(FIND "${text}" "-->\n" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "${INPUT}: an installed passage without its end")
  endif()
  string(SUBSTRING "${text}" 0 ${end} replacement)
  math(EXPR end_start "${end} + 4")
  string(SUBSTRING "${text}" ${end_start} -1 text)
  string(APPEND result "${before}${replacement}")
endwhile()
string(APPEND result "${text}")
file(WRITE "${OUTPUT}" "${result}")

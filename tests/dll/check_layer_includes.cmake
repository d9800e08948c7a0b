# Which folder of the tree may include which: each layer includes only its own headers and
# those of the layers below it (platform, support, the library's public interface zorv/, the
# driver seam, the name tables, the operator core), so that the library and the emulator meet
# only at the driver seam, nothing below the operator program's windows includes Qt, and zorvctl
# needs no emulator header (the emulated cards' tree server, tools/emulated_pci, alone does).
# The operator program reads one: the scenario reader's, to check the --emulate value it hands
# over. The operator core reads the name of the variable that asks for emulated cards, whose
# single-instance lock lies in the user's own folder.
# Run with -DSOURCE_DIR=<the source tree>.
cmake_minimum_required(VERSION 3.25)
set(allowed_platform platform)
set(allowed_support platform support)
set(allowed_driver platform driver)
set(allowed_emulator platform driver emulator)
set(allowed_dll platform support driver dll zorv)
set(allowed_operator platform support zorv operator dll/keltnametables.h driver/EmulatedCards.h)
set(allowed_app platform support zorv operator app dll/keltnametables.h driver/EmulatedCards.h
    emulator/Scenario.h)
set(allowed_tools platform support driver zorv operator app tools dll/keltnametables.h)
# The emulated cards' PCI device tree server serves the emulator, and nothing else of the tree.
set(allowed_emulated_pci platform driver emulator tools)
# Qt's headers are named after their classes; none may appear below the operator program.
set(layers_below_qt platform support driver emulator dll operator)
set(qt_include_pattern "^[ \t]*#[ \t]*include[ \t]*<Q[A-Za-z]+>")

set(failures "")
foreach(layer platform support driver emulator dll operator app tools)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp"
       "${SOURCE_DIR}/${layer}/*.in")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
    set(allowed ${allowed_${layer}})
    if(name MATCHES "^tools/emulated_pci/")
      set(allowed ${allowed_emulated_pci})
    endif()
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" included "${line}")
      string(REGEX REPLACE "/.*$" "" folder "${included}")
      if(NOT folder IN_LIST allowed AND NOT included IN_LIST allowed)
        string(APPEND failures "${name}: ${line}\n")
      endif()
    endforeach()
    if(layer IN_LIST layers_below_qt)
      file(STRINGS "${source}" qt_lines REGEX "${qt_include_pattern}")
      foreach(line IN LISTS qt_lines)
        string(APPEND failures "${name}: ${line} (Qt below the operator program)\n")
      endforeach()
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "includes across the layers:\n${failures}")
endif()

# What a station installs, and the packages that carry it.
#
# Linux (`cmake --install`, the Debian packages zorv-tools, zorvapp, zorv-dev, python3-zorv and
# the transitional zorv): bin/ZorvApp and bin/zorvctl, which find the library in lib/ beside
# their folder, with their manual pages; include/zorv/ with the public headers,
# share/pkgconfig/zorv.pc and lib/cmake/zorv/; the Python package under
# lib/python3/dist-packages; the guide and the interface notes in share/doc/zorv-tools/ and the
# examples in the -dev and Python packages' folders; a desktop entry and an icon; the systemd
# unit zorv-monitor.service, disabled, with the group zorv (sysusers.d), its folder /run/zorv
# (tmpfiles.d) and the udev rule that gives the cards' I/O range files to the group.
#
# Windows (the zip): the library of each build in a folder of its width (x64/, x86/) with its
# .def and its import library for SDK users, zorvctl.exe beside the 64-bit one, the headers in
# include/zorv/ and the guide in doc/. One zip holds both widths: scripts/package-windows
# installs both Windows builds into it.

set(zorv_headers
    ${PROJECT_SOURCE_DIR}/include/zorv/ZorvApi.h
    ${PROJECT_SOURCE_DIR}/include/zorv/BitsyncSetup.h
    ${PROJECT_SOURCE_DIR}/include/zorv/IrigSetup.h)
set(zorv_guide
    ${PROJECT_SOURCE_DIR}/docs/operator-guide.md
    ${PROJECT_SOURCE_DIR}/docs/api.md
    ${PROJECT_SOURCE_DIR}/docs/emulator.md
    ${PROJECT_SOURCE_DIR}/docs/json.md
    ${PROJECT_SOURCE_DIR}/docs/metrics.md
    ${PROJECT_SOURCE_DIR}/docs/linux-cards.md)
file(GLOB zorv_guide_pictures ${PROJECT_SOURCE_DIR}/docs/*.png)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(zorv_install_binaries x64)
  else()
    set(zorv_install_binaries x86)
  endif()
  install(TARGETS ZORVDLL RUNTIME DESTINATION ${zorv_install_binaries}
                          ARCHIVE DESTINATION ${zorv_install_binaries})
  install(FILES ${PROJECT_SOURCE_DIR}/dll/ZORVDLL.def DESTINATION ${zorv_install_binaries})
  # The 32-bit build makes the library only (its preset's one target).
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    install(TARGETS zorvctl RUNTIME DESTINATION ${zorv_install_binaries})
  endif()
  install(FILES ${zorv_headers} DESTINATION include/zorv)
  install(FILES ${zorv_guide} ${zorv_guide_pictures} DESTINATION doc)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/c DESTINATION doc/examples)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "operator programs and card library for Zorv telemetry receiver cards")
else()
  # The Debian packages, as Debian splits a library's: "zorv-tools" the card library with
  # zorvctl and the headless station's service, which need no desktop; "zorvapp" the operator
  # program, with Qt; "zorv-dev" what programs built against the library need (headers,
  # pkg-config file, CMake package, the C example); "python3-zorv" the Python package; and
  # "zorv", empty, which brings an installation of the 4.24 package (then the programs, the
  # library and the unit in one) over to zorvapp and zorv-tools.
  set(zorv_doc share/doc/zorv-tools)
  set(zorv_app_doc share/doc/zorvapp)
  set(zorv_dev_doc share/doc/zorv-dev)
  set(zorv_python_doc share/doc/python3-zorv)
  set(zorv_transitional_doc share/doc/zorv)

  # The programs look for the library in lib/ beside their own bin/ folder, so an installed
  # tree (or an unpacked package) loads its own library wherever it lies.
  install(TARGETS zorvctl RUNTIME DESTINATION bin COMPONENT tools)
  set(zorv_man_pages zorvctl tools "operate Zorv telemetry receiver cards from scripts")
  if(TARGET ZorvApp)
    install(TARGETS ZorvApp RUNTIME DESTINATION bin COMPONENT app)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/zorvapp.desktop
            DESTINATION share/applications COMPONENT app)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/zorvapp.svg
            DESTINATION share/icons/hicolor/scalable/apps COMPONENT app)
    list(APPEND zorv_man_pages ZorvApp app "operator program of Zorv telemetry receiver cards")
  endif()
  # A headless station's monitor as a service, not enabled by the package; the station group
  # zorv and its folder /run/zorv, which the service and the operators' programs share.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/zorv-monitor.service
          DESTINATION lib/systemd/system COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/zorv.sysusers
          DESTINATION lib/sysusers.d RENAME zorv.conf COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/zorv.tmpfiles
          DESTINATION lib/tmpfiles.d RENAME zorv.conf COMPONENT tools)
  # The cards' I/O range files for the group, as each card appears.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/udev/60-zorv-cards.rules
          DESTINATION lib/udev/rules.d COMPONENT tools)
  # The plain libZORVDLL.so is the name the programs and the Python package load: it goes
  # with the library, not into zorv-dev.
  install(TARGETS ZORVDLL LIBRARY DESTINATION lib COMPONENT tools NAMELINK_COMPONENT tools)
  # The manual pages, from each program's --help as it is installed (zorvctl's from each of its
  # commands' too), with the sections of packaging/man/PROGRAM.sections.
  find_package(Python3 3.11 REQUIRED COMPONENTS Interpreter)
  while(zorv_man_pages)
    list(POP_FRONT zorv_man_pages program component description)
    install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\" -E env QT_QPA_PLATFORM=offscreen
                    \"${Python3_EXECUTABLE}\" \"${PROJECT_SOURCE_DIR}/packaging/man/manpage.py\"
                    --program \"$<TARGET_FILE:${program}>\" --name \"${program}\"
                    --description \"${description}\"
                    --sections \"${PROJECT_SOURCE_DIR}/packaging/man/${program}.sections\"
                    --output \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/man/man1/${program}.1.gz\"
                    COMMAND_ERROR_IS_FATAL ANY)"
            COMPONENT ${component})
  endwhile()

  # The documents as they read installed (packaging/cmake/InstalledDoc.cmake).
  set(zorv_installed_docs "")
  foreach(document ${zorv_guide})
    get_filename_component(name ${document} NAME)
    set(installed ${CMAKE_BINARY_DIR}/installed-docs/${name})
    add_custom_command(OUTPUT ${installed}
                       COMMAND ${CMAKE_COMMAND} -DINPUT=${document} -DOUTPUT=${installed}
                               -P ${PROJECT_SOURCE_DIR}/packaging/cmake/InstalledDoc.cmake
                       DEPENDS ${document} ${PROJECT_SOURCE_DIR}/packaging/cmake/InstalledDoc.cmake
                       VERBATIM)
    list(APPEND zorv_installed_docs ${installed})
  endforeach()
  add_custom_target(zorv_installed_docs ALL DEPENDS ${zorv_installed_docs})
  install(FILES ${zorv_installed_docs} ${zorv_guide_pictures} DESTINATION ${zorv_doc}
          COMPONENT tools)

  # Each package's copyright and changelog, as Debian wants them in its documentation folder.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
                 ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
  execute_process(COMMAND gzip -9nc INPUT_FILE ${CMAKE_BINARY_DIR}/debian/changelog
                  OUTPUT_FILE ${CMAKE_BINARY_DIR}/debian/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
  foreach(package_doc tools ${zorv_doc} app ${zorv_app_doc} dev ${zorv_dev_doc}
                      python ${zorv_python_doc} transitional ${zorv_transitional_doc})
    if(package_doc MATCHES "^share/")
      install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
                    ${CMAKE_BINARY_DIR}/debian/changelog.gz
              DESTINATION ${package_doc} COMPONENT ${component})
    else()
      set(component ${package_doc})
    endif()
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/zorv-tools.lintian-overrides
          DESTINATION share/lintian/overrides RENAME zorv-tools COMPONENT tools)

  # zorv-dev: the headers, pkg-config's zorv.pc and the CMake package zorv (zorv::zorv), both
  # relocatable, and the C example with a CMakeLists.txt that builds it against them.
  install(FILES ${zorv_headers} DESTINATION include/zorv COMPONENT dev)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/cmake/zorv.pc.in
                 ${CMAKE_BINARY_DIR}/zorv.pc @ONLY)
  # share/pkgconfig: the file is the same for every architecture, and found there by the
  # cross-compilation wrappers too.
  install(FILES ${CMAKE_BINARY_DIR}/zorv.pc DESTINATION share/pkgconfig COMPONENT dev)
  include(CMakePackageConfigHelpers)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/cmake/zorvConfig.cmake.in
                 ${CMAKE_BINARY_DIR}/zorvConfig.cmake @ONLY)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/zorvConfigVersion.cmake
                                   COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/zorvConfig.cmake ${CMAKE_BINARY_DIR}/zorvConfigVersion.cmake
          DESTINATION lib/cmake/zorv COMPONENT dev)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/c DESTINATION ${zorv_dev_doc}/examples
          COMPONENT dev)

  # python3-zorv: the package with its metadata (importlib.metadata, pip), and its examples.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/zorv DESTINATION lib/python3/dist-packages
          COMPONENT python PATTERN __pycache__ EXCLUDE)
  install(DIRECTORY ${ZORV_PYTHON_METADATA}/zorv-${PROJECT_VERSION}.dist-info
          DESTINATION lib/python3/dist-packages COMPONENT python)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/ber_run.py
                ${PROJECT_SOURCE_DIR}/examples/watch_lock.py
                ${PROJECT_SOURCE_DIR}/examples/example_cards.py
          DESTINATION ${zorv_python_doc}/examples COMPONENT python)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL tools dev python transitional)
  if(TARGET ZorvApp)
    list(APPEND CPACK_COMPONENTS_ALL app)
  endif()
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://zorv.example/")
  # The maintainer scripts as they are in the source tree, 0755, and the control files 0644.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # What the 4.24 package "zorv" held is now zorv-tools' and zorvapp's.
  set(zorv_takes_over "zorv (<< ${PROJECT_VERSION})")

  set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME zorv-tools)
  # The run-time dependencies from zorvctl's and the library's own links; the shlibs file
  # lets what links with libZORVDLL.so.4 depend on this package.
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_TOOLS_PACKAGE_BREAKS "${zorv_takes_over}")
  set(CPACK_DEBIAN_TOOLS_PACKAGE_REPLACES "${zorv_takes_over}")
  # The library's cache is brought up to date by dpkg's ldconfig trigger; the scripts make the
  # group and its folder and keep the service's state (packaging/debian/zorv-tools/).
  set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA
      ${PROJECT_SOURCE_DIR}/packaging/debian/zorv-tools/triggers
      ${PROJECT_SOURCE_DIR}/packaging/debian/zorv-tools/postinst
      ${PROJECT_SOURCE_DIR}/packaging/debian/zorv-tools/prerm
      ${PROJECT_SOURCE_DIR}/packaging/debian/zorv-tools/postrm)
  # Each description's first line is its package's synopsis: CPACK_PACKAGE_DESCRIPTION_SUMMARY
  # stays unset here, as CPack would put it before each.
  set(CPACK_DEBIAN_TOOLS_DESCRIPTION
      "card library and command-line tool for Zorv telemetry receiver cards
zorvctl programs and watches the bit synchronizer and IRIG time-code reader
of Zorv PCI telemetry receiver cards from scripts, and as the service
zorv-monitor (installed disabled) serves a headless station's link metrics.
It uses the card library ZORVDLL, which this package holds. The package
makes the station group zorv, whose members share /run/zorv.
.
Without cards zorvctl runs on emulated cards (ZORV_EMULATE).")

  set(CPACK_DEBIAN_APP_PACKAGE_NAME zorvapp)
  set(CPACK_DEBIAN_APP_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS "zorv-tools (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_APP_PACKAGE_BREAKS "${zorv_takes_over}")
  set(CPACK_DEBIAN_APP_PACKAGE_REPLACES "${zorv_takes_over}")
  set(CPACK_DEBIAN_APP_DESCRIPTION
      "operator program for Zorv telemetry receiver cards
ZorvApp programs and watches the bit synchronizer and IRIG time-code reader
of Zorv PCI telemetry receiver cards in windows: setups, lock and signal
values, link monitor, alarms. It uses the card library of zorv-tools.
.
Without cards the program runs on simulated data or on emulated cards
(ZORV_EMULATE).")

  set(CPACK_DEBIAN_TRANSITIONAL_PACKAGE_NAME zorv)
  set(CPACK_DEBIAN_TRANSITIONAL_PACKAGE_SECTION oldlibs)
  set(CPACK_DEBIAN_TRANSITIONAL_PACKAGE_ARCHITECTURE all)
  set(CPACK_DEBIAN_TRANSITIONAL_PACKAGE_DEPENDS "zorvapp (>= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_TRANSITIONAL_DESCRIPTION
      "transitional package for zorvapp and zorv-tools
The Zorv card software is now in two packages: zorvapp, the operator
program, and zorv-tools, the card library with zorvctl. This package
brings an installation of the former zorv package over to them.
.
This is a transitional package. It can safely be removed.")

  set(CPACK_DEBIAN_DEV_PACKAGE_NAME zorv-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "zorv-tools (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_DEV_DESCRIPTION
      "development files for the Zorv telemetry receiver card library
The C headers of ZORVDLL, the card library of Zorv PCI telemetry receiver
cards, with its pkg-config file (zorv) and its CMake package
(find_package(zorv), target zorv::zorv), and a C example that reads the
cards.")

  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-zorv)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= 3.11), zorv-tools (>= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
      "Python 3 access to Zorv telemetry receiver cards
The Python package zorv reads and programs Zorv PCI telemetry receiver
cards through their card library ZORVDLL with ctypes: bit synchronizer and
IRIG reader setups, lock and IRIG status, signal values, bit error tests.")
endif()

set(CPACK_PACKAGE_NAME zorv)
set(CPACK_PACKAGE_VENDOR "Zorv")
set(CPACK_PACKAGE_CONTACT "Zorv software maintainers <maintainers@zorv.example>")
set(CPACK_STRIP_FILES ON)
include(CPack)

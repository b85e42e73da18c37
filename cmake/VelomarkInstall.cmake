# Installing and packaging: the programs, their manual pages and bash completion, the desktop entry, the
# icon and the data files' MIME types, where a desktop finds them; `cpack -G DEB`
# builds velomark_<version>_amd64.deb from the built tree.
include(GNUInstallDirs)

# `cmake --install` and cpack take the programs as they are built and do not build
# the whole tree (tests, benchmarks) first: build the programs, then install.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(VELOMARK_PROGRAMS velomark-cli velomark-sim)
if(TARGET velomark)
  list(PREPEND VELOMARK_PROGRAMS velomark)
endif()
install(TARGETS ${VELOMARK_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages: a written part around each program's own --help text.
set(_man_dir ${CMAKE_BINARY_DIR}/man)
set(_man_pages)
foreach(_p ${VELOMARK_PROGRAMS})
  set(_page ${_man_dir}/${_p}.1)
  add_custom_command(OUTPUT ${_page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${_p}>
            -DTEMPLATE=${PROJECT_SOURCE_DIR}/dist/man/${_p}.1.in -DOUTPUT=${_page}
            -DVERSION=${PROJECT_VERSION} -DHOME=${_man_dir}/home
            -P ${PROJECT_SOURCE_DIR}/dist/man/make_man.cmake
    DEPENDS ${_p} ${PROJECT_SOURCE_DIR}/dist/man/${_p}.1.in ${PROJECT_SOURCE_DIR}/dist/man/make_man.cmake
    COMMENT "Manual page ${_p}.1" VERBATIM)
  list(APPEND _man_pages ${_page})
endforeach()
add_custom_target(velomark_man ALL DEPENDS ${_man_pages})
install(FILES ${_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Bash completion, where bash-completion loads it on first use of the program's name.
foreach(_p ${VELOMARK_PROGRAMS})
  install(FILES dist/completion/${_p} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endforeach()

if(TARGET velomark)
  install(FILES dist/velomark.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES dist/velomark-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME velomark.xml)
  install(FILES resources/icons/velomark.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(_size 16 24 32 48 64 128 256)
    install(FILES resources/icons/velomark-${_size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps RENAME velomark.png)
  endforeach()
endif()

# The desktop program carries the two faces it draws with; their licences go with it.
if(TARGET velomark)
  foreach(_pkg fonts-dseg fonts-osifont)
    if(EXISTS /usr/share/doc/${_pkg}/copyright)
      install(FILES /usr/share/doc/${_pkg}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright.${_pkg})
    endif()
  endforeach()
endif()

# The Debian package.
set(CPACK_PACKAGE_NAME velomark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velomark PC developers")
set(CPACK_PACKAGE_CONTACT "Velomark PC developers <velomark-pc@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "companion program of the Velomark paperless chart recorders")
set(CPACK_PACKAGE_DESCRIPTION
  "Adds Velomark recorders over Ethernet or an RS-485 line, shows their live values, downloads\n"
  "their archives (.rad) and event journals (.rjd), shows archives as charts and tables,\n"
  "prints them, and exports archives and journals to CSV files. Also holds velomark-cli,\n"
  "the same core without a GUI, and velomark-sim, a recorder simulator.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # velomark_<version>_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The runtime libraries (Qt 6, SQLite, zlib, the C++ runtime) are found
# by dpkg-shlibdeps from the programs themselves. The two faces the program draws
# with are compiled into it from the font packages; the package depends on them too,
# so the faces' own packages (and their terms) stay on a machine that runs the program.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dseg, fonts-osifont")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)

# `cmake --build BUILD --target deb`: the programs and their pages, then the package
# (BUILD/velomark_<version>_amd64.deb).
add_custom_target(deb
  COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake -B ${CMAKE_BINARY_DIR}
  DEPENDS ${VELOMARK_PROGRAMS} velomark_man
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR} USES_TERMINAL VERBATIM)

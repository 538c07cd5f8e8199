# Installation and the Debian package: the program, its General MIDI table,
# a desktop entry, an icon, the AppStream description and the manual page.
include(GNUInstallDirs)

# Compresses SOURCE into the build folder as NAME.gz, the way Debian wants
# compressed documentation: -n keeps the name and time stamp out, so the
# bytes depend on the text alone.
set(QUILLON_GZIPPED_FILES)
function(quillon_gzip source name)
  set(plain ${CMAKE_BINARY_DIR}/package/${name})
  add_custom_command(
    OUTPUT ${plain}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND gzip -n -9 -f ${plain}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(QUILLON_GZIPPED_FILES ${QUILLON_GZIPPED_FILES} ${plain}.gz PARENT_SCOPE)
endfunction()

quillon_gzip(${PROJECT_SOURCE_DIR}/docs/quillon.1 quillon.1)
quillon_gzip(${PROJECT_SOURCE_DIR}/data/debian/changelog changelog)

install(TARGETS quillon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program finds this table from ../share/quillon/ relative to itself.
install(FILES ${PROJECT_SOURCE_DIR}/data/gm_ccvals.csv DESTINATION ${CMAKE_INSTALL_DATADIR}/quillon)
install(FILES ${PROJECT_SOURCE_DIR}/data/quillon.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/quillon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The AppStream description that software centres show; it names the
# desktop entry as its launchable.
install(FILES ${PROJECT_SOURCE_DIR}/data/org.orlavent.quillon.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_BINARY_DIR}/package/quillon.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The package's copyright file (machine-readable, DEP-5) and its changelog
# in dpkg's format. The version has no Debian revision, so the package is
# a native one and its changelog is changelog.gz, not changelog.Debian.gz.
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${CMAKE_BINARY_DIR}/package/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillon)

# cpack installs without building: the compressed files are made with the
# program, so that building the target quillon is enough to package it.
add_custom_target(quillon_package_files ALL DEPENDS ${QUILLON_GZIPPED_FILES})
add_dependencies(quillon quillon_package_files)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillon)
set(CPACK_PACKAGE_VENDOR Orlavent)
# The same address as in data/debian/changelog and data/debian/copyright.
set(CPACK_PACKAGE_CONTACT "Quillon developers <quillon@orlavent.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tries out the MIDI controller parameters of a sound module")
# The extended description, one string per line of at most 79 columns (no
# semicolons: the strings are a CMake list), an empty string a paragraph
# break.
set(_quillon_description
    "Quillon keeps a table of MIDI parameters (Control Changes, RPNs and NRPNs,"
    "also in their 14-bit forms), edits the selected row through live controls"
    "and sends every change at once to the ticked MIDI outputs."
    ""
    "A monitor window shows every message sent and received, with the device's"
    "value and error reports decoded. A test bench sends every row and checks"
    "the device's answer. A built-in loopback and a simulated sound module let"
    "it be tried without MIDI hardware.")
list(JOIN _quillon_description "\n" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGE_INSTALL_DIRECTORY quillon)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_NAME quillon)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # quillon_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The dependencies come from the shared libraries the program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

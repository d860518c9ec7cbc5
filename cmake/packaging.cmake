# What the product ships beside its modules, and how it is packed: on Linux the udev rule with
# its helper, the documents and a Debian package (cpack -G DEB); on Windows an NSIS installer
# for the build's architecture (target quen_installer).
set(QUEN_PACKAGE_MAINTAINER "Quen driver maintainers <maintainers@quen-driver.example>")
set(QUEN_PACKAGE_SUMMARY "driver for small USB sheet-fed scanners (TWAIN and SANE)")

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_installer.cmake)
  return()
endif()

# udev reads rules from /usr/lib/udev/rules.d (a package's) and /etc/udev/rules.d (the
# administrator's); an install under another prefix goes to the latter, with the helper
# below the prefix.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(quen_udev_rules_default /usr/lib/udev/rules.d)
  set(quen_udev_helper_default /usr/lib/udev)
else()
  set(quen_udev_rules_default /etc/udev/rules.d)
  set(quen_udev_helper_default ${CMAKE_INSTALL_FULL_LIBEXECDIR}/${QUEN_PACKAGE_NAME})
endif()
set(QUEN_UDEV_RULES_DIR ${quen_udev_rules_default} CACHE PATH "Folder of the installed udev rule")
set(QUEN_UDEV_HELPER_DIR ${quen_udev_helper_default} CACHE PATH "Folder of the udev helper")
set(QUEN_UDEV_HELPER ${QUEN_UDEV_HELPER_DIR}/quen-scanner-ids)
set(quen_udev_source ${QUEN_SOURCE_ROOT}/platform/posix/udev)
configure_file(${quen_udev_source}/70-quen-scanners.rules
               ${CMAKE_BINARY_DIR}/packaging/70-quen-scanners.rules @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/70-quen-scanners.rules DESTINATION ${QUEN_UDEV_RULES_DIR})
install(PROGRAMS ${quen_udev_source}/quen-scanner-ids DESTINATION ${QUEN_UDEV_HELPER_DIR})

# Documents: the README, the licence as a Debian copyright file, and the change log.
set(quen_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${QUEN_PACKAGE_NAME})
file(STRINGS ${QUEN_SOURCE_ROOT}/LICENSE quen_licence_lines)
set(quen_copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${QUEN_PACKAGE_NAME}

Files: *
Copyright: 2027 The Quen driver project
License: MIT
")
list(POP_FRONT quen_licence_lines)  # the licence's name, given above
foreach(line IN LISTS quen_licence_lines)
  if(line STREQUAL "")
    string(APPEND quen_copyright " .\n")
  else()
    string(APPEND quen_copyright " ${line}\n")
  endif()
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/packaging/copyright CONTENT "${quen_copyright}")
configure_file(${QUEN_SOURCE_ROOT}/packaging/debian/changelog.in
               ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
set(quen_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${quen_changelog}
  COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${CMAKE_BINARY_DIR}/packaging/changelog ${quen_changelog}
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog VERBATIM)
add_custom_target(quen_changelog ALL DEPENDS ${quen_changelog})
install(FILES ${QUEN_SOURCE_ROOT}/README.md ${CMAKE_BINARY_DIR}/packaging/copyright
              ${quen_changelog} DESTINATION ${quen_doc_dir})
# The virtual scanner's package carries its own copy of the licence and the change log, as
# every Debian package must.
set(QUEN_VIRTUAL_PACKAGE_NAME ${QUEN_PACKAGE_NAME}-virtual)
install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright ${quen_changelog}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${QUEN_VIRTUAL_PACKAGE_NAME}
        COMPONENT virtual_scanner EXCLUDE_FROM_ALL)

# Two Debian packages, one per install component: quen-driver, the product, and
# quen-driver-virtual, the virtual scanner module for trying the driver without hardware, which
# only works with the I/O library of its own build and so depends on that very version. The
# dependencies on libraries come from the binaries (dpkg-shlibdeps); the files in /etc are
# conffiles, so an upgrade keeps a changed dunmere.conf and purge removes it.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL driver virtual_scanner)
set(CPACK_PACKAGE_NAME ${QUEN_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUEN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The private libraries are found by the run paths that name them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_DRIVER_PACKAGE_NAME ${QUEN_PACKAGE_NAME})
set(CPACK_DEBIAN_DRIVER_DESCRIPTION "${QUEN_PACKAGE_SUMMARY}
The driver for a family of small USB sheet-fed scanners (business-card,
ID-card and photo scanners): the TWAIN data source Dunmere, installed where
Linux TWAIN source managers look for sources, its scanner I/O library Ostrel,
the SANE backend dunmere for SANE frontends, a udev rule that gives the user
at the seat access to the scanners, and quenscan, a command-line scanning
tool. The virtual scanner, for trying every piece without hardware, is the
separate package ${QUEN_VIRTUAL_PACKAGE_NAME}.")
set(quen_conffiles ${CMAKE_BINARY_DIR}/packaging/conffiles)
file(CONFIGURE OUTPUT ${quen_conffiles} CONTENT
"${CMAKE_INSTALL_FULL_SYSCONFDIR}/sane.d/dunmere.conf
${CMAKE_INSTALL_FULL_SYSCONFDIR}/sane.d/dll.d/dunmere
")
set(CPACK_DEBIAN_DRIVER_PACKAGE_CONTROL_EXTRA ${quen_conffiles}
    ${QUEN_SOURCE_ROOT}/packaging/debian/postinst ${QUEN_SOURCE_ROOT}/packaging/debian/postrm)
set(CPACK_DEBIAN_DRIVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_VIRTUAL_SCANNER_PACKAGE_NAME ${QUEN_VIRTUAL_PACKAGE_NAME})
set(CPACK_DEBIAN_VIRTUAL_SCANNER_PACKAGE_DEPENDS "${QUEN_PACKAGE_NAME} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_VIRTUAL_SCANNER_DESCRIPTION "virtual scanner for the Quen scanner driver (for testing)
A software model of the scanners that the driver quen-driver drives, as a
module beside its I/O library Ostrel: with QUEN_VIRTUAL_SCANNER (or
QUEN_VIRTUAL_CONFIG) set, quenscan, the TWAIN data source and the SANE backend
scan it as if a scanner were plugged in. For trying and testing the driver
without hardware; nothing loads it unless it is asked for.")
include(CPack)

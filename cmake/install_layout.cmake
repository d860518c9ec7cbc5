# Where `cmake --install` puts the product on Linux, in the places each consumer looks:
# TWAIN source managers search lib/twain below the prefix (/usr/lib/twain, /usr/local/lib/twain)
# for sources in folders of their own; SANE frontends load backends from <libdir>/sane; the I/O
# library, which only the driver's own modules load, sits in a private folder that their run
# path names.
include(GNUInstallDirs)
set(QUEN_PACKAGE_NAME quen-driver)
# Everything installs as the component "driver" (the product, package quen-driver) unless it
# names another: the virtual scanner is the optional component virtual_scanner.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME driver)
set(QUEN_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/${QUEN_PACKAGE_NAME})
set(QUEN_INSTALL_TWAIN_DIR lib/twain/dunmere)
set(QUEN_INSTALL_SANE_DIR ${CMAKE_INSTALL_LIBDIR}/sane)
# The one run path of every installed module that loads the I/O library.
set(QUEN_INSTALL_RUNPATH ${CMAKE_INSTALL_PREFIX}/${QUEN_INSTALL_PRIVATE_LIBDIR})
set(QUEN_INSTALLED_SOURCE ${CMAKE_INSTALL_PREFIX}/${QUEN_INSTALL_TWAIN_DIR}/Dunmere.ds)
# On Windows the installers put the source and the I/O library into this folder of twain_32
# (32-bit) or twain_64 (64-bit) in the Windows folder.
set(QUEN_WINDOWS_TWAIN_FOLDER Dunmere)

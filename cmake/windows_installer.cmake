# The Windows installer of this build's architecture, made with NSIS (Debian package nsis):
# quen-driver-<version>-win32.exe or -win64.exe in the build folder. The version, the folder
# names and the files come from this build, so the installer cannot disagree with the modules.
find_program(QUEN_MAKENSIS makensis)
if(NOT QUEN_MAKENSIS)
  message(STATUS "makensis not found (Debian package nsis): no installer is made")
  return()
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(quen_bits 64)
else()
  set(quen_bits 32)
endif()
set(QUEN_INSTALLER ${CMAKE_BINARY_DIR}/${QUEN_PACKAGE_NAME}-${PROJECT_VERSION}-win${quen_bits}.exe)
set(quen_installer_script ${QUEN_SOURCE_ROOT}/packaging/windows/quen-driver.nsi)
add_custom_command(OUTPUT ${QUEN_INSTALLER}
  COMMAND ${QUEN_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DBITS=${quen_bits}
          -DTWAIN_FOLDER=${QUEN_WINDOWS_TWAIN_FOLDER} -DPACKAGE=${QUEN_PACKAGE_NAME}
          -DBIN=${CMAKE_BINARY_DIR}/bin -DSOURCE_ROOT=${QUEN_SOURCE_ROOT}
          -DOUTFILE=${QUEN_INSTALLER} ${quen_installer_script}
  DEPENDS ${quen_installer_script} Dunmere Ostrel OstrelVirtual quenscan
          ${QUEN_SOURCE_ROOT}/README.md ${QUEN_SOURCE_ROOT}/LICENSE
  COMMENT "Making the Windows installer ${QUEN_INSTALLER}"
  VERBATIM)
add_custom_target(quen_installer ALL DEPENDS ${QUEN_INSTALLER})

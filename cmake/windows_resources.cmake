# quen_add_windows_resources(target script [DEPENDS files...]): compiles a resource script with
# the toolchain's windres and links the result into the target. The script names its files from
# the source root (e.g. "datasource/resources/scanner.bmp") and includes "quen_version.rc.h",
# which holds the project's version as QUEN_VERSION_MAJOR .. QUEN_VERSION_BUILD and
# QUEN_VERSION_TEXT.
function(quen_add_windows_resources target script)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  if(NOT CMAKE_RC_COMPILER)
    message(FATAL_ERROR "quen_add_windows_resources: the toolchain names no windres")
  endif()
  set(header_dir ${CMAKE_BINARY_DIR}/generated/resources)
  set(version ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  file(CONFIGURE OUTPUT ${header_dir}/quen_version.rc.h CONTENT
"#define QUEN_VERSION_MAJOR ${PROJECT_VERSION_MAJOR}
#define QUEN_VERSION_MINOR ${PROJECT_VERSION_MINOR}
#define QUEN_VERSION_PATCH ${PROJECT_VERSION_PATCH}
#define QUEN_VERSION_BUILD 0
#define QUEN_VERSION_TEXT \"${version}\"
")
  get_filename_component(name ${script} NAME_WE)
  set(object ${CMAKE_CURRENT_BINARY_DIR}/${name}_resources.o)
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${CMAKE_RC_COMPILER} -O coff --input-format=rc -c 65001
            -I ${QUEN_SOURCE_ROOT} -I ${header_dir} -i ${script} -o ${object}
    DEPENDS ${script} ${header_dir}/quen_version.rc.h ${ARG_DEPENDS}
    COMMENT "Compiling the resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${object})
endfunction()

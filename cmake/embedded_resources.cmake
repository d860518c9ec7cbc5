# quen_embed_resources(target script IDS header): for modules without a resource section (shared
# objects), compiles the files a Windows resource script lists as BITMAP, ICON or CURSOR into the
# target as byte arrays, registered with the platform layer under the script's resource ids when
# the module loads. The ids are the names the script uses, defined in the header both include;
# the files are named from the source root, as windres reads them. Nothing is read at run time.
#
# Run as a script (cmake -DSCRIPT=... -DIDS=... -DOUTPUT=... -DROOT=... -P this file), it writes
# the generated C++ file.

# The resource lines of a script as a list of "id;type;file" triples, flattened.
function(quen_resource_lines script out)
  file(STRINGS ${script} lines REGEX "^[A-Za-z_0-9]+[ \t]+(BITMAP|ICON|CURSOR)[ \t]+\"")
  set(triples)
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([A-Za-z_0-9]+)[ \t]+(BITMAP|ICON|CURSOR)[ \t]+\"([^\"]+)\"" _ "${line}")
    list(APPEND triples ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
  endforeach()
  set(${out} ${triples} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  quen_resource_lines(${SCRIPT} triples)
  get_filename_component(scriptName ${SCRIPT} NAME)
  set(arrays "")
  set(entries "")
  set(index 0)
  list(LENGTH triples count)
  while(index LESS count)
    list(GET triples ${index} id)
    math(EXPR at "${index} + 1")
    list(GET triples ${at} type)
    math(EXPR at "${index} + 2")
    list(GET triples ${at} name)
    file(READ ${ROOT}/${name} hex HEX)
    # 24 bytes a line.
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REPEAT "0x..," 24 line)
    string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
    math(EXPR number "${index} / 3")
    string(APPEND arrays "// ${name}\nconst uint8_t kBytes${number}[] = {\n    ${bytes}};\n")
    string(SUBSTRING "${type}" 0 1 first)
    string(SUBSTRING "${type}" 1 -1 rest)
    string(TOLOWER "${rest}" rest)
    string(APPEND entries
           "    {platform::ModuleResourceType::k${first}${rest}, ${id}, kBytes${number}, sizeof kBytes${number}},\n")
    math(EXPR index "${index} + 3")
  endwhile()
  file(WRITE ${OUTPUT}.new
"// Generated from ${scriptName} at build time; do not edit.
#include <cstdint>

#include \"${IDS}\"
#include \"platform/module_resources.h\"

namespace {

${arrays}
const platform::EmbeddedResource kResources[] = {
${entries}};

[[maybe_unused]] const bool kRegistered =
    (platform::registerEmbeddedResources(kResources), true);

}  // namespace
")
  file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
  file(REMOVE ${OUTPUT}.new)
  return()
endif()

set(QUEN_EMBEDDED_RESOURCES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(quen_embed_resources target script)
  cmake_parse_arguments(ARG "" "IDS" "" ${ARGN})
  quen_resource_lines(${script} triples)
  set(files)
  list(LENGTH triples count)
  set(index 2)
  while(index LESS count)
    list(GET triples ${index} name)
    list(APPEND files ${QUEN_SOURCE_ROOT}/${name})
    math(EXPR index "${index} + 3")
  endwhile()
  # A new line in the script changes the list of files: configure again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  get_filename_component(name ${script} NAME_WE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}_embedded_resources.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DSCRIPT=${script} -DIDS=${ARG_IDS} -DROOT=${QUEN_SOURCE_ROOT}
            -DOUTPUT=${output} -P ${QUEN_EMBEDDED_RESOURCES_SCRIPT}
    DEPENDS ${script} ${files} ${QUEN_EMBEDDED_RESOURCES_SCRIPT}
    COMMENT "Embedding the resources of ${script}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()

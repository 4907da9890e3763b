# Fails when a file includes a header from a layer above its own. Run as
#   cmake -DNIMB_TREE=<source tree> -P checkIncludeLayers.cmake
#
# The plug-in's layers, lowest first:
#   0  include/common
#   1  source/analytics, source/export, source/sync
#   2  source/command, source/plugin
# A file may include headers of its own layer and of the layers below it. The stand-ins under
# platform/ sit outside the plug-in and include none of its headers.
#
# Includes are written by bare file name (every folder is on the include path), so a header is
# placed by where the tree holds a file of that name.
if(NOT NIMB_TREE)
  message(FATAL_ERROR "NIMB_TREE is not set")
endif()

set(layer_folders include/common source/analytics source/export source/sync source/command source/plugin)
set(layer_of_include/common 0)
set(layer_of_source/analytics 1)
set(layer_of_source/export 1)
set(layer_of_source/sync 1)
set(layer_of_source/command 2)
set(layer_of_source/plugin 2)

# Header name -> layer, for every plug-in header.
foreach(folder IN LISTS layer_folders)
  file(GLOB_RECURSE headers RELATIVE ${NIMB_TREE}/${folder} ${NIMB_TREE}/${folder}/*.h)
  foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME)
    set(header_layer_${name} ${layer_of_${folder}})
    set(header_folder_${name} ${folder})
  endforeach()
endforeach()

set(violations "")

# Appends a violation for each include of `file` whose header layer is above `limit`.
function(check_file file limit)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" included "${line}")
    get_filename_component(name "${included}" NAME)
    if(DEFINED header_layer_${name} AND header_layer_${name} GREATER limit)
      file(RELATIVE_PATH shown ${NIMB_TREE} ${file})
      list(APPEND violations "${shown}: includes ${included} from ${header_folder_${name}}")
    endif()
  endforeach()
  set(violations "${violations}" PARENT_SCOPE)
endfunction()

foreach(folder IN LISTS layer_folders)
  file(GLOB_RECURSE files ${NIMB_TREE}/${folder}/*.h ${NIMB_TREE}/${folder}/*.cpp)
  foreach(file IN LISTS files)
    check_file(${file} ${layer_of_${folder}})
  endforeach()
endforeach()

# The stand-ins: any plug-in header is out of reach (-1 is below every layer).
file(GLOB_RECURSE files ${NIMB_TREE}/platform/*.h ${NIMB_TREE}/platform/*.hpp ${NIMB_TREE}/platform/*.cpp)
foreach(file IN LISTS files)
  check_file(${file} -1)
endforeach()

list(LENGTH violations count)
if(count GREATER 0)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Includes against the layering (include/common <- analytics, export, sync <- command, plugin; "
                      "platform/ never includes the plug-in):\n  ${text}")
endif()
message(STATUS "Include layering holds in ${NIMB_TREE}")

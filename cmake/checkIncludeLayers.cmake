# Fails when the tree breaks the plug-in's layering. Run as
#   cmake -DNIMB_TREE=<source tree> -P checkIncludeLayers.cmake
#
# The plug-in's layers, lowest first (each folder is a library of its own, linked only to the
# layers below it; see source/README.md):
#   0  include/common
#   1  source/sync/render, source/analytics
#   2  source/sync, source/export
#   3  source/command, source/plugin
# It refuses:
#   - a file including a plug-in header of a layer above its own;
#   - a cycle of includes between the folders of one layer: a folder may use another of its layer,
#     never both ways (two libraries that need each other are one layer in disguise);
#   - a .hpp file among the plug-in's sources: its headers are .h, and only those are placed in a
#     layer here, so a .hpp would escape every rule above;
#   - a plug-in file including a stand-in header that is not named after a header of the real
#     platform: the stand-ins' own headers are their test controls (rhinoHost.h, win32Host.h,
#     nimbPluginRecorder.h, ...) and internals, which the plug-in must work without;
#   - a stand-in header named after a real platform header including one of those: the plug-in,
#     which includes the former, would see the test controls through it;
#   - a stand-in including any plug-in header.
#
# Includes are written by bare file name (every folder is on the include path), so a header is
# placed by where the tree holds a file of that name.
cmake_minimum_required(VERSION 3.25)
if(NOT NIMB_TREE)
  message(FATAL_ERROR "NIMB_TREE is not set")
endif()

set(layer_folders include/common source/sync/render source/analytics source/sync source/export source/command
                  source/plugin)
set(layer_of_include/common 0)
set(layer_of_source/sync/render 1)
set(layer_of_source/analytics 1)
set(layer_of_source/sync 2)
set(layer_of_source/export 2)
set(layer_of_source/command 3)
set(layer_of_source/plugin 3)

# Stand-in headers that carry the name of a real platform header: openNURBS, RhinoCore, the RDK,
# MFC and its wx bridge, Windows, the renderer's sync library and bit7z. Every other header under
# platform/ belongs to a stand-in itself.
set(sdk_header_regex
    "^(opennurbs[A-Za-z0-9_]*\\.h|rhinoSdk[A-Za-z0-9_]*\\.h|RhRdk[A-Za-z0-9_]*\\.h|afxwin\\.h|mfc\\.h|windows\\.h|winuser\\.h|winsock2\\.h|commctrl\\.h|shellapi\\.h|shlobj\\.h|NimbPlugin\\.h|bit7z\\.hpp)$")

# The layer folder a file (relative to the tree) lies in: the longest that holds it, "" for none.
function(folder_of file out)
  set(best "")
  string(LENGTH "${best}" best_length)
  foreach(folder IN LISTS layer_folders)
    string(FIND "${file}" "${folder}/" at)
    string(LENGTH "${folder}" length)
    if(at EQUAL 0 AND length GREATER best_length)
      set(best ${folder})
      set(best_length ${length})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# Every plug-in source and header, each with its folder; header name -> folder.
set(plugin_files "")
foreach(folder IN LISTS layer_folders)
  file(GLOB_RECURSE files RELATIVE ${NIMB_TREE} ${NIMB_TREE}/${folder}/*.h ${NIMB_TREE}/${folder}/*.hpp
       ${NIMB_TREE}/${folder}/*.cpp)
  list(APPEND plugin_files ${files})
endforeach()
list(REMOVE_DUPLICATES plugin_files)
list(SORT plugin_files)
foreach(file IN LISTS plugin_files)
  folder_of(${file} folder)
  set(folder_of_${file} ${folder})
  if(file MATCHES "\\.h$")
    get_filename_component(name ${file} NAME)
    set(header_folder_${name} ${folder})
  endif()
endforeach()

# Every stand-in header: name -> its file.
file(GLOB_RECURSE platform_headers RELATIVE ${NIMB_TREE} ${NIMB_TREE}/platform/*.h ${NIMB_TREE}/platform/*.hpp)
list(SORT platform_headers)
foreach(file IN LISTS platform_headers)
  get_filename_component(name ${file} NAME)
  set(platform_header_${name} ${file})
endforeach()

set(violations "")
set(same_layer_folders "")  # folders with an include into another folder of their layer

# The names a file includes with quotes or angle brackets.
function(includes_of file out)
  file(STRINGS ${NIMB_TREE}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" included "${line}")
    list(APPEND names "${included}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

foreach(file IN LISTS plugin_files)
  set(folder ${folder_of_${file}})
  set(layer ${layer_of_${folder}})
  if(file MATCHES "\\.hpp$")
    list(APPEND violations "${file}: a .hpp file in the plug-in (its headers are .h)")
  endif()
  includes_of(${file} included_names)
  foreach(included IN LISTS included_names)
    get_filename_component(name "${included}" NAME)
    if(DEFINED header_folder_${name})
      set(target ${header_folder_${name}})
      set(target_layer ${layer_of_${target}})
      if(target_layer GREATER layer)
        list(APPEND violations "${file}: includes ${included} from ${target}")
      elseif(target_layer EQUAL layer AND NOT target STREQUAL folder)
        # An edge between two folders of one layer; the first include found stands for it.
        if(NOT DEFINED edge_${folder}+${target})
          set(edge_${folder}+${target} "${file} -> ${included}")
          list(APPEND edges_${folder} ${target})
          list(APPEND same_layer_folders ${folder})
        endif()
      endif()
    elseif(DEFINED platform_header_${name} AND NOT name MATCHES "${sdk_header_regex}")
      list(APPEND violations
           "${file}: includes ${included}, a stand-in's own header (${platform_header_${name}}), not a platform header")
    endif()
  endforeach()
endforeach()

# The stand-ins: no plug-in header at all (whatever the layer), and the headers named after the
# real platform's include no header of the stand-ins' own.
file(GLOB_RECURSE platform_files RELATIVE ${NIMB_TREE} ${NIMB_TREE}/platform/*.h ${NIMB_TREE}/platform/*.hpp
     ${NIMB_TREE}/platform/*.cpp)
list(SORT platform_files)
foreach(file IN LISTS platform_files)
  get_filename_component(own_name ${file} NAME)
  includes_of(${file} included_names)
  foreach(included IN LISTS included_names)
    get_filename_component(name "${included}" NAME)
    if(DEFINED header_folder_${name})
      list(APPEND violations "${file}: includes ${included} from ${header_folder_${name}}")
    elseif(own_name MATCHES "${sdk_header_regex}" AND DEFINED platform_header_${name}
           AND NOT name MATCHES "${sdk_header_regex}")
      list(APPEND violations
           "${file}: a platform header that includes ${included}, a stand-in's own header (${platform_header_${name}})")
    endif()
  endforeach()
endforeach()

# Cycles between the folders of one layer: a folder that reaches itself through such includes.
list(REMOVE_DUPLICATES same_layer_folders)
set(reported "")
foreach(start IN LISTS same_layer_folders)
  # Walk the edges from `start`, remembering the way each folder was reached.
  set(queue ${edges_${start}})
  set(seen "")
  foreach(next IN LISTS edges_${start})
    set(way_${next} "${edge_${start}+${next}}")
  endforeach()
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(current STREQUAL start)
      break()
    endif()
    foreach(next IN LISTS edges_${current})
      if(NOT next IN_LIST seen)
        if(NOT DEFINED way_${next})
          set(way_${next} "${way_${current}}, ${edge_${current}+${next}}")
        endif()
        list(APPEND queue ${next})
      endif()
    endforeach()
  endwhile()
  if(start IN_LIST seen)
    # One report per cycle: by the folders in it, whichever starts the walk.
    set(members ${start} ${seen})
    list(REMOVE_DUPLICATES members)
    list(SORT members)
    string(REPLACE ";" "," key "${members}")
    if(NOT key IN_LIST reported)
      list(APPEND reported ${key})
      list(JOIN members " and " names)
      list(APPEND violations "folder cycle in layer ${layer_of_${start}} between ${names}: ${way_${start}}")
    endif()
  endif()
  foreach(folder IN LISTS layer_folders)
    unset(way_${folder})
  endforeach()
endforeach()

list(LENGTH violations count)
if(count GREATER 0)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "The tree breaks the layering (include/common <- sync/render, analytics <- sync, export "
                      "<- command, plugin; no cycle inside a layer; no .hpp in the plug-in; the plug-in includes no "
                      "stand-in's own header; platform/ never includes the plug-in):\n  ${text}")
endif()
message(STATUS "Include layering holds in ${NIMB_TREE}")

# Fails when a source under src/ includes a header from a folder above its own. The folders stand
# in layers, and includes point down only:
#
#   main.cpp -> host -> app -> store -> files -> model -> platform
#                           -> proposal -------------->
#
# store may read files (the standard catalogue's workbooks); files and store both build on model.
#
# The interface's folders (ui/src/) stand in floors the same way, top to bottom; a file imports
# from its own folder and from the floors below it, never from a floor above or a folder beside
# its own:
#
#   root       main.tsx and RouteTable.tsx, which mounts every page
#   pages      the list, catalogue, templates, help and settings pages; editor: the estimate's page
#   features   proposal (may use exports), formulas, exports, templates, copies, catalog, help
#   inputs     fields and dialogs more than one screen uses
#   shell      the window's frame, sidebar and the hooks every page uses
#   lines      the estimate's lines and totals, pure of any screen, and the estimate open in the
#              editor as the shell and the proposal panel reach it
#   settings   settings and modes
#   storage    what the window keeps between runs
#   api        the bridge to the native side, which builds on nothing else of ui/src
#
# Tests (*.test.ts, *.test.tsx) and their helpers in ui/src/test/ are not held to the floors: a
# test may set a page up with its store or mount what sits above the part it checks. Nothing
# else imports ui/src/test/.
# Run as: cmake -DSOURCE_DIR=<repository> -P cmake/check_layers.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(allowed_platform platform)
set(allowed_model model platform)
set(allowed_files files model platform)
set(allowed_store store files model platform)
set(allowed_proposal proposal files model platform)
set(allowed_app app store files model proposal platform)
set(allowed_host host app store files model proposal platform)
set(allowed_main main host app store files model proposal platform)

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}/src
  ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.hpp ${SOURCE_DIR}/src/*.cpp)
set(problems "")
foreach(source ${sources})
  if(source MATCHES "/")
    string(REGEX REPLACE "/.*" "" layer "${source}")
  else()
    set(layer main)
  endif()
  if(NOT DEFINED allowed_${layer})
    string(APPEND problems "\n  src/${source}: folder src/${layer}/ has no place in the layers")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/src/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    if(NOT header MATCHES "/")
      continue()  # a header beside the source
    endif()
    string(REGEX REPLACE "/.*" "" target "${header}")
    list(FIND allowed_${layer} ${target} found)
    if(found EQUAL -1)
      string(APPEND problems "\n  src/${source} (${layer}) includes \"${header}\" (${target})")
    endif()
  endforeach()
endforeach()

# The interface: each floor lists its folders ("root" stands for the files in ui/src itself).
set(ui_floors
  "root"
  "pages editor"
  "proposal formulas exports templates copies catalog help"
  "inputs"
  "shell"
  "lines"
  "settings modes"
  "storage"
  "api")
# Folders beside each other that one may still import from.
set(ui_sideways_proposal exports)

set(below "")
list(REVERSE ui_floors)
foreach(floor ${ui_floors})
  string(REPLACE " " ";" folders "${floor}")
  foreach(folder ${folders})
    set(ui_allowed_${folder} ${folder} ${ui_sideways_${folder}} ${below})
  endforeach()
  list(APPEND below ${folders})
endforeach()

set(ui_src ${SOURCE_DIR}/ui/src)
file(GLOB_RECURSE ui_sources RELATIVE ${ui_src} ${ui_src}/*.ts ${ui_src}/*.tsx)
set(ui_checked 0)
foreach(source ${ui_sources})
  if(source MATCHES "\\.test\\.tsx?$" OR source MATCHES "^test/")
    continue()
  endif()
  if(source MATCHES "/")
    string(REGEX REPLACE "/.*" "" layer "${source}")
  else()
    set(layer root)
  endif()
  if(NOT DEFINED ui_allowed_${layer})
    string(APPEND problems "\n  ui/src/${source}: folder ui/src/${layer}/ has no place in the floors")
    continue()
  endif()
  math(EXPR ui_checked "${ui_checked} + 1")
  # Every form that names another module: import ... from, export ... from (an import over
  # several lines ends in its from), import("...") and a bare import "...".
  file(READ ${ui_src}/${source} text)
  string(REGEX MATCHALL "(from|import)[ \t\r\n(]*[\"'][.][^\"']*[\"']" found "${text}")
  cmake_path(GET source PARENT_PATH folder)
  foreach(match ${found})
    string(REGEX REPLACE "^.*[\"']([^\"']*)[\"']$" "\\1" module "${match}")
    cmake_path(APPEND ui_src ${folder} ${module} OUTPUT_VARIABLE path)
    cmake_path(NORMAL_PATH path)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${ui_src} OUTPUT_VARIABLE target)
    if(target MATCHES "^\\.\\./")
      continue()  # outside the interface's sources
    endif()
    if(target MATCHES "/")
      string(REGEX REPLACE "/.*" "" target "${target}")
    elseif(NOT IS_DIRECTORY ${ui_src}/${target})
      set(target root)
    endif()
    list(FIND ui_allowed_${layer} ${target} allowed)
    if(allowed EQUAL -1)
      string(APPEND problems "\n  ui/src/${source} (${layer}) imports \"${module}\" (${target})")
    endif()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "includes and imports that point up or sideways:${problems}")
endif()
list(LENGTH sources count)
message(STATUS "includes point down in all ${count} sources, imports in all ${ui_checked} interface files")

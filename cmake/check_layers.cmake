# Fails when a source under src/ includes a header from a folder above its own. The folders stand
# in layers, and includes point down only:
#
#   main.cpp -> host -> app -> store -> files -> model -> platform
#                           -> proposal -------------->
#
# store may read files (the standard catalogue's workbooks); files and store both build on model.
# ui/src/api/ is held to the same rule: it imports nothing from the rest of ui/src.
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

# The interface reaches native code through ui/src/api/, which builds on nothing else of ui/src.
file(GLOB api_sources RELATIVE ${SOURCE_DIR}/ui/src/api
  ${SOURCE_DIR}/ui/src/api/*.ts ${SOURCE_DIR}/ui/src/api/*.tsx)
foreach(source ${api_sources})
  if(source MATCHES "\\.test\\.tsx?$")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/ui/src/api/${source} imports REGEX "from \"\\.\\./")
  foreach(line ${imports})
    string(STRIP "${line}" line)
    string(APPEND problems "\n  ui/src/api/${source}: ${line}")
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "includes that point up or sideways:${problems}")
endif()
list(LENGTH sources count)
message(STATUS "includes point down in all ${count} sources")

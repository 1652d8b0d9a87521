# The channel SDK's resource bundle "ZQSDK.bundle" and the folders assembled
# from generated and written resources at build time.
#
# Every library that brings resources into the SDK bundle contributes whole
# folders with project_sdk_bundle_part: a folder of its sources (storyboards,
# nibs) and the folder its image generator draws into. Nothing lists the
# files: a new nib, storyboard or image in a contributed folder is in the
# bundle at the next build. The top level assembles the parts once every
# folder has been read (project_assemble_sdk_bundle) into
# PROJECT_SDK_BUNDLE_DIR, target sdk_bundle; a file brought by two parts
# fails the build. Tests copy the assembled bundle into their main bundle;
# app/ assembles the example application bundle around it.

set(PROJECT_SDK_BUNDLE_DIR ${CMAKE_BINARY_DIR}/sdk/ZQSDK.bundle)
# The example application bundle with everything generated in it (app/, target app_bundle).
set(PROJECT_APP_BUNDLE_DIR ${CMAKE_BINARY_DIR}/app/VeltoGame.app)

# project_assemble_folder(<target> OUTPUT <folder> PARTS <part...> [DEPENDS <targets or files...>]
#                         [COMMENT <text>])
# A target that makes <folder> anew from the parts (cmake/AssembleFolder.cmake:
# a folder, or "<folder>><subfolder>") whenever a file of a source part or a
# dependency changes. The stamp <folder>.stamp marks the assembly.
function(project_assemble_folder target)
  cmake_parse_arguments(ARG "" "OUTPUT;COMMENT" "PARTS;DEPENDS" ${ARGN})
  set(inputs)
  foreach(part ${ARG_PARTS})
    string(REGEX REPLACE ">.*$" "" source "${part}")
    if(IS_DIRECTORY ${source} AND source MATCHES "^${PROJECT_SOURCE_DIR}/")
      file(GLOB_RECURSE files CONFIGURE_DEPENDS ${source}/*)
      list(APPEND inputs ${files})
    endif()
  endforeach()
  list(JOIN ARG_PARTS "|" joined)
  if(NOT ARG_COMMENT)
    set(ARG_COMMENT "Assembling ${ARG_OUTPUT}")
  endif()
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}.stamp
    COMMAND ${CMAKE_COMMAND} -DOUT=${ARG_OUTPUT} -DPARTS=${joined} -P ${PROJECT_SOURCE_DIR}/cmake/AssembleFolder.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${ARG_OUTPUT}.stamp
    DEPENDS ${inputs} ${ARG_DEPENDS} ${PROJECT_SOURCE_DIR}/cmake/AssembleFolder.cmake
    COMMENT "${ARG_COMMENT}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${ARG_OUTPUT}.stamp)
endfunction()

# project_sdk_bundle_part(FOLDER <folder> [DEPENDS <targets or files...>] [LIBRARY <library>])
# Adds the folder's contents to the SDK bundle. DEPENDS: what makes a
# generated folder (the generator's target and its stamp file). LIBRARY: the
# library whose classes the folder's storyboards and nibs name; the bundle's
# test (tests/bundle) links every such library to load them all.
function(project_sdk_bundle_part)
  cmake_parse_arguments(ARG "" "FOLDER;LIBRARY" "DEPENDS" ${ARGN})
  if(NOT ARG_FOLDER)
    message(FATAL_ERROR "project_sdk_bundle_part: FOLDER is required")
  endif()
  set_property(GLOBAL APPEND PROPERTY PROJECT_SDK_BUNDLE_PARTS ${ARG_FOLDER})
  set_property(GLOBAL APPEND PROPERTY PROJECT_SDK_BUNDLE_DEPENDS ${ARG_DEPENDS})
  if(ARG_LIBRARY)
    set_property(GLOBAL APPEND PROPERTY PROJECT_SDK_BUNDLE_LIBRARIES ${ARG_LIBRARY})
  endif()
endfunction()

# Once, after every folder has contributed its parts.
function(project_assemble_sdk_bundle)
  get_property(parts GLOBAL PROPERTY PROJECT_SDK_BUNDLE_PARTS)
  get_property(depends GLOBAL PROPERTY PROJECT_SDK_BUNDLE_DEPENDS)
  project_assemble_folder(sdk_bundle OUTPUT ${PROJECT_SDK_BUNDLE_DIR} PARTS ${parts} DEPENDS ${depends}
                          COMMENT "Assembling ZQSDK.bundle")
endfunction()

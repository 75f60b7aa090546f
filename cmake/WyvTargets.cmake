# One folder, one library target, whose headers only the targets that link it
# can include.
#
# A library's headers are staged below a folder of the target's own in the
# build tree, one symbolic link per header, under the path sources include
# them by ("sys/message/WyvMessage.h" for src/sys/message/WyvMessage.h), and
# that folder is the target's include directory: PUBLIC, so what links the
# target sees its headers, and nothing else does. A header included across a
# layer that does not link the target it belongs to is "not found": the build
# enforces the layers. The directory-wide include folders of the tree do not
# reach a target made here.
#
# wyv_library(NAME STATIC|SHARED|OBJECT|INTERFACE
#             [SOURCES file...]     the target's own sources
#             [PUBLIC target...]    what its headers need, passed on to what links it
#             [PRIVATE target...]   what only its sources need
#             [PREFIX path]         the path its headers are included by; by default
#                                   the folder's path in the tree, without a leading "src/"
#             [HEADERS target...]   targets whose headers it includes but whose code it
#                                   loads at run time instead of linking it: their
#                                   include folders and those of what they link, without
#                                   the link (passed on as PUBLIC is)
#             [GENERATED folder...] folders of generated headers, laid out under their
#                                   include paths, that belong to the target
#             [ALIASES file=path...] headers of other folders staged as the target's
#                                   own, at the include path given: a header on its way
#                                   into this folder is included by its new path first,
#                                   so that the move itself is a commit of its own
#             [OWN_HEADERS file...] where a folder holds several targets: the headers of
#                                   the folder (paths in it) that are this target's, in
#                                   place of them all; given empty, none are
#             [OUTPUT_NAME name])   the file's name where it differs from the target's
#
# The headers are the folder's own (.h, .hpp, .inc, .ipp), those of its
# subfolders included, except subfolders that hold a CMakeLists.txt: those
# are targets of their own.
function(wyv_library name kind)
  cmake_parse_arguments(L "" "PREFIX;OUTPUT_NAME" "SOURCES;PUBLIC;PRIVATE;HEADERS;GENERATED;ALIASES;OWN_HEADERS" ${ARGN})
  if(L_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "wyv_library(${name}): unknown arguments ${L_UNPARSED_ARGUMENTS}")
  endif()
  if(kind STREQUAL "INTERFACE")
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  else()
    add_library(${name} ${kind} ${L_SOURCES})
    set(scope PUBLIC)
    # Only what the target declares: not the include folders of its directories.
    set_property(TARGET ${name} PROPERTY INCLUDE_DIRECTORIES "")
  endif()
  if(NOT DEFINED L_PREFIX)
    file(RELATIVE_PATH L_PREFIX ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "^src/" "" L_PREFIX "${L_PREFIX}")
  endif()
  if(DEFINED L_OWN_HEADERS OR "OWN_HEADERS" IN_LIST L_KEYWORDS_MISSING_VALUES)
    set(own_headers ONLY ${L_OWN_HEADERS})
  else()
    set(own_headers ALL)
  endif()
  wyv_stage_headers(${name} ${CMAKE_CURRENT_SOURCE_DIR} ${L_PREFIX} "${L_ALIASES}" "${own_headers}")
  target_include_directories(${name} ${scope} ${PROJECT_BINARY_DIR}/include/${name})
  foreach(folder ${L_GENERATED})
    target_include_directories(${name} ${scope} ${folder})
  endforeach()
  if(L_PUBLIC)
    target_link_libraries(${name} ${scope} ${L_PUBLIC})
  endif()
  foreach(target ${L_HEADERS})
    target_include_directories(${name} ${scope} $<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>)
    # Its generated headers are made first.
    add_dependencies(${name} ${target})
  endforeach()
  if(L_PRIVATE)
    if(kind STREQUAL "INTERFACE")
      message(FATAL_ERROR "wyv_library(${name}): an INTERFACE library has no PRIVATE links")
    endif()
    target_link_libraries(${name} PRIVATE ${L_PRIVATE})
  endif()
  if(L_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${L_OUTPUT_NAME})
  endif()
endfunction()

# Links each header of `folder` (subfolders that are targets of their own
# left out) at `<build>/include/<target>/<prefix>/<path in folder>`, and each
# alias (`file=path`, the file relative to the tree's root) at
# `<build>/include/<target>/<path>`, and removes links of headers that are
# gone. The header list is read again when a header is added or removed
# (CONFIGURE_DEPENDS). `own` is ALL, or ONLY and the headers to stage.
function(wyv_stage_headers target folder prefix aliases own)
  set(stage ${PROJECT_BINARY_DIR}/include/${target})
  if(own STREQUAL "ALL")
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${folder}
         ${folder}/*.h ${folder}/*.hpp ${folder}/*.inc ${folder}/*.ipp)
  else()
    list(REMOVE_AT own 0)
    set(headers ${own})
    foreach(header ${headers})
      if(NOT EXISTS ${folder}/${header})
        message(FATAL_ERROR "wyv_library(${target}): own header ${header} names no file of ${folder}")
      endif()
    endforeach()
  endif()
  set(wanted "")
  foreach(header ${headers})
    # A header below a subfolder with its own CMakeLists.txt is that target's.
    get_filename_component(dir ${header} DIRECTORY)
    set(own TRUE)
    while(dir)
      if(EXISTS ${folder}/${dir}/CMakeLists.txt)
        set(own FALSE)
        break()
      endif()
      get_filename_component(dir ${dir} DIRECTORY)
    endwhile()
    if(NOT own)
      continue()
    endif()
    set(link ${stage}/${prefix}/${header})
    list(APPEND wanted ${link})
    get_filename_component(linkdir ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${linkdir})
    file(CREATE_LINK ${folder}/${header} ${link} SYMBOLIC)
  endforeach()
  foreach(alias ${aliases})
    string(REGEX MATCH "^([^=]+)=(.+)$" matched "${alias}")
    if(NOT matched OR NOT EXISTS ${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1})
      message(FATAL_ERROR "wyv_library(${target}): alias ${alias} names no file of the tree")
    endif()
    set(link ${stage}/${CMAKE_MATCH_2})
    list(APPEND wanted ${link})
    get_filename_component(linkdir ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${linkdir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1} ${link} SYMBOLIC)
  endforeach()
  if(EXISTS ${stage})
    file(GLOB_RECURSE present LIST_DIRECTORIES false ${stage}/*)
    foreach(link ${present})
      if(NOT link IN_LIST wanted)
        file(REMOVE ${link})
      endif()
    endforeach()
  else()
    file(MAKE_DIRECTORY ${stage})
  endif()
endfunction()

# wyv_program(NAME SOURCES file... [PRIVATE target...] [OUTPUT_NAME name])
# A program: its sources see only the headers of the targets it links, as a
# library made with wyv_library does (a program's own code past its entry is
# a library of its folder, which tests can link).
function(wyv_program name)
  cmake_parse_arguments(P "" "OUTPUT_NAME" "SOURCES;PRIVATE" ${ARGN})
  if(P_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "wyv_program(${name}): unknown arguments ${P_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${P_SOURCES})
  set_property(TARGET ${name} PROPERTY INCLUDE_DIRECTORIES "")
  if(P_PRIVATE)
    target_link_libraries(${name} PRIVATE ${P_PRIVATE})
  endif()
  if(P_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${P_OUTPUT_NAME})
  endif()
endfunction()

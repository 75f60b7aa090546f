# Compiles each case's one-line file with its target's include folders
# (WORK/<target>.rsp) and checks the outcome the case expects. A header
# expected to be missing must be a header of the tree, and the compiler must
# say that it is that header it did not find.
#
# cmake -DCOMPILER=c++ -DSTANDARD=-std=c++20 -DWORK=folder -DSOURCE_DIR=tree
#       -DCASES=name:target:header:expected,... -P check_layers.cmake
string(REPLACE "," ";" cases "${CASES}")
set(failed 0)
foreach(case ${cases})
  string(REPLACE ":" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 target)
  list(GET fields 2 header)
  list(GET fields 3 expected)
  execute_process(COMMAND ${COMPILER} ${STANDARD} -fsyntax-only @${WORK}/${target}.rsp ${WORK}/${name}.cpp
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(verdict "")
  if(expected STREQUAL "compiles")
    if(NOT status EQUAL 0)
      set(verdict "does not compile, though the header is the target's own:\n${out}")
    endif()
  else()
    string(REGEX REPLACE "([.+])" "\\\\\\1" quoted "${header}")
    if(NOT EXISTS ${SOURCE_DIR}/src/${header} AND NOT EXISTS ${SOURCE_DIR}/${header})
      set(verdict "names ${header}, which is no header of the tree")
    elseif(status EQUAL 0)
      set(verdict "compiles: ${target} sees ${header}, a header of a layer it does not link")
    elseif(NOT out MATCHES "${quoted}(: No such file or directory|' file not found)")
      set(verdict "fails, but not because ${header} is not found:\n${out}")
    endif()
  endif()
  if(verdict)
    message("FAIL ${name}: ${target} including ${header} ${verdict}")
    math(EXPR failed "${failed} + 1")
  else()
    message("ok   ${name}: ${target} including ${header}: ${expected}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${failed} case(s) failed")
endif()

# No include runs up the floors: every file of a floor (sources, headers and
# the generators that write include lines) includes only headers of its own
# floor or of those below it. Each floor names the include paths of the tree
# that its files must not use; a file that uses one is named with its line.
#
# cmake -DSOURCE_DIR=tree -P check_includes.cmake
set(floors platform ticker broker src)
set(above_platform "sys|da|bus|dom|app|ticker|broker|tools|tests|bench")
# ticker/ and broker/ stand beside the system's layers, on the platform alone.
set(above_ticker "sys|da|bus|dom|app|broker|tools|tests|bench")
set(above_broker "sys|da|bus|dom|app|ticker|tools|tests|bench")
set(above_src "ticker|broker|tools|tests|bench")
set(failed 0)
set(checked 0)
foreach(floor ${floors})
  file(GLOB_RECURSE files ${SOURCE_DIR}/${floor}/*.h ${SOURCE_DIR}/${floor}/*.hpp ${SOURCE_DIR}/${floor}/*.cpp
       ${SOURCE_DIR}/${floor}/*.inc ${SOURCE_DIR}/${floor}/*.ipp ${SOURCE_DIR}/${floor}/*.py
       ${SOURCE_DIR}/${floor}/*.in)
  foreach(file ${files})
    math(EXPR checked "${checked} + 1")
    file(STRINGS ${file} lines REGEX "#[ \t]*include[ \t]*\\\\?\"(${above_${floor}})/")
    foreach(line ${lines})
      file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
      string(STRIP "${line}" line)
      message("FAIL ${name}: ${line}: reaches above ${floor}/")
      math(EXPR failed "${failed} + 1")
    endforeach()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no file found below ${SOURCE_DIR}")
endif()
if(failed)
  message(FATAL_ERROR "${failed} include(s) run up the floors")
endif()
message("ok: ${checked} files include nothing above their floor")

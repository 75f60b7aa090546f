# wyv_generate_typelib(FILE data-file OUTDIR dir PREFIX path SOURCES var [PROXIES])
# Generates a library's interfaces, tables, event connection points and (with
# PROXIES) interface proxies from its interface-definition file at build time;
# var receives the generated sources. Headers lie under OUTDIR/PREFIX, so
# OUTDIR must be an include root of their users.
set(WYV_TYPELIB_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/gen/gen_typelib.py CACHE INTERNAL "")

function(wyv_generate_typelib)
  cmake_parse_arguments(G "PROXIES" "FILE;OUTDIR;PREFIX;SOURCES" "" ${ARGN})
  set(args --input ${G_FILE} --out ${G_OUTDIR} --prefix ${G_PREFIX})
  if(G_PROXIES)
    list(APPEND args --proxies)
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${G_FILE} ${WYV_TYPELIB_GENERATOR})
  wyv_generator_listing(SCRIPT ${WYV_TYPELIB_GENERATOR} ARGS ${args} OUTDIR ${G_OUTDIR} OUTPUTS outputs SOURCES sources)
  add_custom_command(OUTPUT ${outputs}
                     COMMAND ${Python3_EXECUTABLE} ${WYV_TYPELIB_GENERATOR} ${args}
                     COMMAND ${CMAKE_COMMAND} -E touch ${outputs}
                     DEPENDS ${G_FILE} ${WYV_TYPELIB_GENERATOR}
                     COMMENT "Generating the type tables of ${G_FILE}")
  set(${G_SOURCES} ${sources} ${outputs} PARENT_SCOPE)
endfunction()

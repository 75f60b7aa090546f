# wyv_generate_message_family(FAMILY name DATA dir OUTDIR dir [NAMESPACE ns] [PREFIX path]
#                             [BASE family data-dir namespace prefix] [FACTORIES file] SOURCES var)
# Generates a message family's classes and catalogue from its CSV files at build
# time; var receives the generated sources. The generated headers lie under
# OUTDIR/PREFIX, so OUTDIR must be an include root of their users.
set(WYV_MESSAGE_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/gen/gen_messages.py CACHE INTERNAL "")
set(WYV_MESSAGE_GENERATOR_MODULES ${CMAKE_CURRENT_LIST_DIR}/gen/catalogue.py CACHE INTERNAL "")
set(WYV_MESSAGE_VALUE_TYPES ${CMAKE_CURRENT_LIST_DIR}/data/value_types.csv CACHE INTERNAL "")

function(wyv_generate_message_family)
  cmake_parse_arguments(G "" "FAMILY;DATA;OUTDIR;NAMESPACE;PREFIX;SOURCES;FACTORIES" "BASE" ${ARGN})
  if(NOT G_NAMESPACE)
    set(G_NAMESPACE wyv)
  endif()
  if(NOT G_PREFIX)
    set(G_PREFIX da/message)
  endif()
  string(TOLOWER ${G_FAMILY} key)
  set(args --family ${G_FAMILY} --data ${G_DATA} --value-types ${WYV_MESSAGE_VALUE_TYPES}
           --namespace ${G_NAMESPACE} --prefix ${G_PREFIX} --out ${G_OUTDIR})
  file(GLOB inputs CONFIGURE_DEPENDS ${G_DATA}/${key}_*.csv)
  if(G_FACTORIES)
    list(APPEND args --factories ${G_FACTORIES})
    list(APPEND inputs ${G_FACTORIES})
  endif()
  if(G_BASE)
    list(APPEND args --base ${G_BASE})
    list(GET G_BASE 0 base_family)
    list(GET G_BASE 1 base_data)
    string(TOLOWER ${base_family} base_key)
    file(GLOB base_inputs CONFIGURE_DEPENDS ${base_data}/${base_key}_*.csv)
    list(APPEND inputs ${base_inputs})
  endif()
  list(APPEND inputs ${WYV_MESSAGE_VALUE_TYPES} ${WYV_MESSAGE_GENERATOR} ${WYV_MESSAGE_GENERATOR_MODULES})
  # The file list follows the class tables, so a change of them reconfigures.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${inputs})
  wyv_generator_listing(SCRIPT ${WYV_MESSAGE_GENERATOR} ARGS ${args} OUTDIR ${G_OUTDIR} OUTPUTS outputs SOURCES sources)
  # Files whose text did not change keep their time (the stamp is the output,
  # they are by-products), so editing one class rebuilds only its users.
  set(stamp ${G_OUTDIR}/${G_PREFIX}/${G_FAMILY}.stamp)
  add_custom_command(OUTPUT ${stamp} BYPRODUCTS ${outputs}
                     COMMAND ${Python3_EXECUTABLE} ${WYV_MESSAGE_GENERATOR} ${args}
                     COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
                     DEPENDS ${inputs}
                     COMMENT "Generating the ${G_FAMILY} message family")
  set(${G_SOURCES} ${sources} ${stamp} PARENT_SCOPE)
endfunction()

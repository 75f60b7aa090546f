# wyv_main_class_list(dir)
# Writes dir/main_class_list.inc: one WYV_CLASS(name) line per message class of
# the main family's own class tables and per typed class of a response factory,
# for the tests and fuzz targets that go through every class.
function(wyv_main_class_list dir)
  set(main_data ${PROJECT_SOURCE_DIR}/src/da/message/data)
  set(class_tables ${main_data}/main_classes.csv ${main_data}/main_order_classes.csv ${main_data}/main_market_classes.csv
                   ${main_data}/response_factories.csv)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${class_tables})
  set(classes "")
  foreach(table ${class_tables})
    file(STRINGS ${table} rows)
    foreach(row ${rows})
      # a message row of a class table, or the typed class of a response factory
      if(row MATCHES "^(C[A-Za-z0-9_]+),message,")
        list(APPEND classes ${CMAKE_MATCH_1})
      elseif(row MATCHES "^[0-9]+,[A-Za-z0-9_]+,(C[A-Za-z0-9_]+),")
        list(APPEND classes ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES classes)
  set(class_list "")
  foreach(c ${classes})
    string(APPEND class_list "WYV_CLASS(${c})\n")
  endforeach()
  file(CONFIGURE OUTPUT ${dir}/main_class_list.inc CONTENT "${class_list}")
endfunction()

# What `make install PREFIX=DIR` (`cmake --install build --prefix DIR`) puts
# in DIR: in bin/ the gateway and the tools a person runs, in lib/ the shared
# libraries and the stand-ins of outside libraries they load by name from
# their own folder, in bin/Update/ the update program the dealing library
# starts from its host's folder. Programs find the libraries through
# $ORIGIN/../lib and libraries each other through $ORIGIN, so the installed
# tree runs wherever it is put, without the build tree. The type libraries
# are compiled into their libraries: no data file is read at run time from
# beside a program or a library.
set(WYV_INSTALLED_PROGRAMS
  WyvClient wyvcli wyvsim wyvcomhost kvhost rtdclient comreg wyvreg
  kivo-read kivo-sim kivo-dumpgen kolsim ostrhost alerter)
set(WYV_INSTALLED_LIBRARIES
  WyvComApi kvhub2 Zd Kolapi Ostrapi Kivoapi wyv_platform_com wyv_platform_winmsg wyv_platform_registry wyv_tools_logger CX32 wyv_tools_lqd)

foreach(program ${WYV_INSTALLED_PROGRAMS})
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()
foreach(library ${WYV_INSTALLED_LIBRARIES})
  if(TARGET ${library})
    set_target_properties(${library} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${library} LIBRARY DESTINATION lib)
  endif()
endforeach()
if(TARGET kolupdate)
  set_target_properties(kolupdate PROPERTIES INSTALL_RPATH "$ORIGIN/../../lib")
  install(TARGETS kolupdate RUNTIME DESTINATION bin/Update)
endif()
# The README, which the tools' help texts point to.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/wyv)

# What make install builds before it installs: the targets above and the
# time-zone database (src/sys/tz), and nothing else (no test, fuzzer or
# benchmark).
add_custom_target(wyv_installed)
foreach(target ${WYV_INSTALLED_PROGRAMS} ${WYV_INSTALLED_LIBRARIES} kolupdate wyv_tzdb)
  if(TARGET ${target})
    add_dependencies(wyv_installed ${target})
  endif()
endforeach()

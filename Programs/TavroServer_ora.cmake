# The desktop program: the intake core in a Qt Widgets window.
if(TARGET korm_desktop)
  add_executable(TavroServer_ora ${CMAKE_CURRENT_LIST_DIR}/TavroServer_ora.cpp)
  target_link_libraries(TavroServer_ora PRIVATE korm_desktop)
  # The listener serves SOAP/<service address>.wsdl from the program's folder.
  configure_file(${PROJECT_SOURCE_DIR}/SOAP/TavroService.wsdl
                 ${CMAKE_CURRENT_BINARY_DIR}/SOAP/TavroService.wsdl COPYONLY)
endif()

# The desktop tests run kormdb for a database of their own.
function(_tavroserver_test_dependency)
  if(TARGET test_desktop AND TARGET kormdb)
    add_dependencies(test_desktop kormdb TavroServer_ora)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _tavroserver_test_dependency)

# The intake server: QtCore's event loop only, never a GUI library.
if(TARGET korm_intake)
  add_executable(TavroService_ora ${CMAKE_CURRENT_LIST_DIR}/TavroService_ora.cpp)
  target_link_libraries(TavroService_ora PRIVATE korm_intake Qt6::Core)
  # The listener serves SOAP/<service address>.wsdl from the program's folder.
  configure_file(${PROJECT_SOURCE_DIR}/SOAP/TavroService.wsdl
                 ${CMAKE_CURRENT_BINARY_DIR}/SOAP/TavroService.wsdl COPYONLY)
endif()

# The end-to-end tests of the intake run the program (and kormdb); build
# them with the tests.
function(_tavroservice_test_dependency)
  if(TARGET test_intake AND TARGET TavroService_ora)
    add_dependencies(test_intake TavroService_ora)
    if(TARGET kormdb)
      add_dependencies(test_intake kormdb)
    endif()
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _tavroservice_test_dependency)

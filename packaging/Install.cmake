# What `cmake --install` puts where (tools/package.sh makes the Debian package
# of it). The programs, their modules, libplatform.so and the built bundle
# live in one private folder, PANE_INSTALL_LIB_DIR, where each finds the
# others beside itself (HostFiles' RunningProgramFolder, a run path of
# $ORIGIN); the PATH reaches the programs through links in bin/. The page's
# assets and the example printers go to PANE_INSTALL_DATA_DIR, the docs to
# share/doc, the desktop entry to share/applications.
set(pane_lib ${PANE_INSTALL_LIB_DIR})
set(pane_data ${PANE_INSTALL_DATA_DIR})
set(pane_doc share/doc/${PANE_PACKAGE_NAME})

set_target_properties(pde-host pde-bundle pde-corpus pde-host-http pde-page-text platform
  PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(PrintSettingPDE PROPERTIES INSTALL_RPATH "$ORIGIN/../../..")
install(TARGETS pde-host pde-bundle pde-corpus RUNTIME DESTINATION ${pane_lib})
install(TARGETS platform LIBRARY DESTINATION ${pane_lib} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS pde-host-http pde-page-text LIBRARY DESTINATION ${pane_lib}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The bundle: its resources as the build assembled them, its executable
# installed as a target so that its run path is the installed one.
install(DIRECTORY ${PANE_BUNDLE_DIR} DESTINATION ${pane_lib} PATTERN MacOS EXCLUDE)
install(TARGETS PrintSettingPDE LIBRARY DESTINATION ${pane_lib}/${PANE_BUNDLE_NAME}/Contents/MacOS
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
foreach(program pde-host pde-bundle pde-corpus)
  file(RELATIVE_PATH target "/usr/bin" "/usr/${pane_lib}/${program}")
  install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(CREATE_LINK \"${target}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${program}\" SYMBOLIC)")
endforeach()
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/open-dialog DESTINATION ${pane_lib})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/Host/serve/web/ DESTINATION ${pane_data}/web)
install(FILES ${PROJECT_SOURCE_DIR}/examples/README.md DESTINATION ${pane_data}/examples)
file(GLOB pane_example_files ${PROJECT_SOURCE_DIR}/examples/*.ppd ${PROJECT_SOURCE_DIR}/examples/*.plist)
install(FILES ${pane_example_files} DESTINATION ${pane_data}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGES.md DESTINATION ${pane_doc})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${pane_doc}/docs)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/print-settings-pane.desktop DESTINATION share/applications)

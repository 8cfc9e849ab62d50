# What `cmake --install` puts on a Linux desktop: the window and the
# command-line companion in bin/, and the window's desktop entry and icon under
# share/ so that menus and launchers find it.
include_guard(GLOBAL)
include(GNUInstallDirs)

install(TARGETS zelkor-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET zelkor)
  install(TARGETS zelkor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/share/applications/zelkor.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/share/icons/hicolor/scalable/apps/zelkor.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

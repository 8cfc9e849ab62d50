# What `cmake --install` (and the Debian package) puts on a Linux system: the
# window, the command-line companion and the sample bulletin in bin/; the
# window's desktop entry, icon and AppStream metainfo; manual pages; bash
# completion; the licence and the change log.
include_guard(GLOBAL)
include(GNUInstallDirs)

set(ZELKOR_HOMEPAGE "https://zelkor.example.org" CACHE STRING
    "Home page of the project, for the package and the AppStream metainfo (its screenshot is docs/images/window.png under it)")
set(ZELKOR_APPSTREAM_ID "org.example.zelkor" CACHE STRING "AppStream component id of the window")

install(TARGETS zelkor-cli sample-bulletin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET zelkor)
  install(TARGETS zelkor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/share/applications/zelkor.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/share/icons/hicolor/scalable/apps/zelkor.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  set(metainfo ${PROJECT_BINARY_DIR}/share/${ZELKOR_APPSTREAM_ID}.metainfo.xml)
  configure_file(${PROJECT_SOURCE_DIR}/share/metainfo/zelkor.metainfo.xml.in ${metainfo} @ONLY)
  install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/share/bash-completion/zelkor-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(ZelkorManPages)

# What `cmake --install` (and the Debian package) puts on a Linux system: the
# window and the command-line companion in bin/; the window's desktop entry,
# icon and AppStream metainfo, named after its AppStream id; manual pages;
# completion for bash, zsh and fish; the user units of a nightly harvest; the user guide, the page cache's notes,
# the licence and the change log. sample-bulletin, the demo and test server, stays in the
# build tree.
include_guard(GLOBAL)
include(GNUInstallDirs)
include(ZelkorIdentity)

install(TARGETS zelkor-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(zelkor_installed_programs zelkor-cli)
if(TARGET zelkor)
  install(TARGETS zelkor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  list(APPEND zelkor_installed_programs zelkor)
  install(FILES ${PROJECT_SOURCE_DIR}/share/applications/zelkor.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications RENAME ${ZELKOR_APPSTREAM_ID}.desktop)
  install(FILES ${PROJECT_SOURCE_DIR}/share/icons/hicolor/scalable/apps/zelkor.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  # The home page and the screenshot under it, or nothing while there is no home page.
  set(ZELKOR_METAINFO_HOMEPAGE "")
  if(ZELKOR_HOMEPAGE)
    string(CONCAT ZELKOR_METAINFO_HOMEPAGE
           "  <url type=\"homepage\">${ZELKOR_HOMEPAGE}</url>\n"
           "  <screenshots>\n"
           "    <screenshot type=\"default\">\n"
           "      <caption>The window during a crawl</caption>\n"
           "      <image>${ZELKOR_HOMEPAGE}/docs/images/window.png</image>\n"
           "    </screenshot>\n"
           "  </screenshots>\n")
  endif()
  set(metainfo ${PROJECT_BINARY_DIR}/share/${ZELKOR_APPSTREAM_ID}.metainfo.xml)
  configure_file(${PROJECT_SOURCE_DIR}/share/metainfo/zelkor.metainfo.xml.in ${metainfo} @ONLY)
  install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# Completion, where each shell looks for it.
install(FILES ${PROJECT_SOURCE_DIR}/share/completion/zelkor-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zelkor-cli)
install(FILES ${PROJECT_SOURCE_DIR}/share/completion/_zelkor-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${PROJECT_SOURCE_DIR}/share/completion/zelkor-cli.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# The user units of a nightly harvest (systemctl --user enable --now
# zelkor-harvest@NAME.timer), where systemd looks for a package's user units.
set(zelkor_service ${PROJECT_BINARY_DIR}/share/systemd/zelkor-harvest@.service)
configure_file(${PROJECT_SOURCE_DIR}/share/systemd/zelkor-harvest@.service.in ${zelkor_service} @ONLY)
install(FILES ${zelkor_service} ${PROJECT_SOURCE_DIR}/share/systemd/zelkor-harvest@.timer
        DESTINATION lib/systemd/user)

# The Debian change log, made from CHANGELOG.md.
set(zelkor_changelog ${PROJECT_BINARY_DIR}/doc/changelog)
add_custom_command(
  OUTPUT ${zelkor_changelog}.gz
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUT=${zelkor_changelog}
          -DPACKAGE=${PROJECT_NAME} -DMAINTAINER=${ZELKOR_MAINTAINER}
          -P ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
  COMMAND gzip -9nf ${zelkor_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
  COMMENT "Change log from CHANGELOG.md"
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${zelkor_changelog}.gz)
install(FILES ${zelkor_changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(FILES ${PROJECT_SOURCE_DIR}/docs/cache.md ${PROJECT_SOURCE_DIR}/docs/history.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The user guide, with the pictures its pages show (they link to ../images/ and ../cache.md).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/guide DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.md")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/images DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.png")

# A stripped install (the package's) also drops the compiler's .comment
# section, which nothing reads at run time.
foreach(program IN LISTS zelkor_installed_programs)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endforeach()

include(ZelkorManPages)

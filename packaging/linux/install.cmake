# The Linux install tree (GNUInstallDirs, relative to the prefix): the
# executables come from filechat_release_executable; here the desktop entry,
# the file manager's folder action, the metainfo, the icons, the man pages and
# the documents.
configure_file(linux/filechat.desktop.in ${CMAKE_CURRENT_BINARY_DIR}/${FILECHAT_APP_ID}.desktop @ONLY)
configure_file(linux/filechat-servicemenu.desktop.in ${CMAKE_CURRENT_BINARY_DIR}/servicemenu/${FILECHAT_APP_ID}.desktop @ONLY)
configure_file(linux/filechat.metainfo.xml.in ${CMAKE_CURRENT_BINARY_DIR}/${FILECHAT_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${FILECHAT_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# "Chat in this folder" in the context menu of a folder (a KDE service menu):
# an action, which no desktop takes for a folder's default program.
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/servicemenu/${FILECHAT_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${FILECHAT_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# Man pages, compressed as Debian's policy asks (gzip -9n: no name, no time).
find_program(GZIP gzip REQUIRED)
set(man_pages filechat)
if(TARGET filechat-cli)
  list(APPEND man_pages filechat-cli)
endif()
set(compressed)
foreach(page ${man_pages})
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/man/${page}.1.in ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1 @ONLY)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1.gz
    COMMAND ${GZIP} -9nkf ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1
    VERBATIM)
  list(APPEND compressed ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1.gz)
endforeach()
add_custom_target(filechat_man_pages ALL DEPENDS ${compressed})
install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The documents, where a Debian system looks for them (/usr/share/doc/filechat):
# the copyright file, and the changelog in Debian's form (a package without
# a Debian revision is one whose changelog is that one).
configure_file(linux/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  COMMAND ${GZIP} -9nkf ${CMAKE_CURRENT_BINARY_DIR}/changelog
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog
  VERBATIM)
add_custom_target(filechat_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
install(FILES linux/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# What `cmake --install` puts where, and the packages CPack makes of it: on
# Linux the orvend command with its documents, examples, man page and bash
# completion (a Debian package); for Windows the plug-in with its documents
# (a zip).
set(CPACK_PACKAGE_NAME orvend)
set(CPACK_PACKAGE_VENDOR "Orvend")
set(CPACK_PACKAGE_CONTACT "Orvend developers <orvend@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Scene exporter: QOB and ROB model files and MAP level maps from scene files")
set(CPACK_STRIP_FILES ON)

if(NOT WIN32)
  set(CMAKE_INSTALL_DOCDIR share/doc/orvend)
  include(GNUInstallDirs)

  # The man page is the help text itself, made by the program just built.
  set(ORVEND_MAN_PAGE ${CMAKE_BINARY_DIR}/orvend.1)
  add_custom_command(
    OUTPUT ${ORVEND_MAN_PAGE}
    COMMAND ${CMAKE_COMMAND} -DORVEND=$<TARGET_FILE:orvend> -DOUTPUT=${ORVEND_MAN_PAGE}
            -P ${PROJECT_SOURCE_DIR}/cmake/man-page.cmake
    DEPENDS orvend ${PROJECT_SOURCE_DIR}/cmake/man-page.cmake
    COMMENT "Writing the man page from the help text"
    VERBATIM)
  add_custom_target(orvend_man_page ALL DEPENDS ${ORVEND_MAN_PAGE})

  install(TARGETS orvend RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The importer module, which orvend loads from ../lib/orvend beside its
  # folder (scenereaders/importer_loader.cpp) the first time it imports.
  install(TARGETS orvend_importer LIBRARY DESTINATION lib/orvend)
  install(FILES ${ORVEND_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/orvend.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME orvend)
  file(GLOB ORVEND_DOCS ${PROJECT_SOURCE_DIR}/docs/*.md)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${ORVEND_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/images DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  # The libraries orvend links (assimp, libpng, ...) as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n The orvend command runs the export code of the Windows plug-in on JSON scenes\n and imported files (FBX, glTF, OBJ, Collada, 3DS), and builds folders of\n scenes in parallel for content builds.")
else()
  # The plug-in is loaded by the host from its plug-in folder, beside its
  # documents.
  install(TARGETS orvend_export RUNTIME DESTINATION . LIBRARY DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/windows-plugin.md ${PROJECT_SOURCE_DIR}/docs/model-format.md
                ${PROJECT_SOURCE_DIR}/docs/map-format.md DESTINATION docs)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/images DESTINATION docs)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME orvend-plugin-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()
include(CPack)

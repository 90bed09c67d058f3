# What `cmake --install` puts in place besides the two programs (their own
# install rules sit with their targets), and the Debian package CPack makes
# of it: `cpack -G DEB` in the build folder.
include(GNUInstallDirs)

set(QUILLMAR_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/quillmar)

if(UNIX AND NOT APPLE)
  # Man pages, gzipped as Debian keeps them; the version comes from CMake.
  set(manPages quillmar-cli)
  if(TARGET quillmar-lsp)
    list(APPEND manPages quillmar-lsp)
  endif()
  if(TARGET quillmar)
    list(APPEND manPages quillmar)
  endif()
  set(manFiles)
  foreach(page IN LISTS manPages)
    set(out ${PROJECT_BINARY_DIR}/man/${page}.1)
    configure_file(docs/man/${page}.1 ${out} @ONLY)
    add_custom_command(OUTPUT ${out}.gz
      COMMAND gzip -9 -n -f -k ${out}
      DEPENDS ${out}
      VERBATIM)
    list(APPEND manFiles ${out}.gz)
  endforeach()
  add_custom_target(quillmar_man ALL DEPENDS ${manFiles})
  install(FILES ${manFiles} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  install(FILES shell/data/completion/quillmar-cli
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

  if(TARGET quillmar)
    install(FILES shell/data/quillmar.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES shell/data/quillmar-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
            RENAME quillmar.xml)
    install(FILES ui/icons/quillmar.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    if(TARGET quillmar_icons)
      foreach(size IN LISTS QUILLMAR_ICON_SIZES)
        install(FILES ${QUILLMAR_ICON_DIR}/${size}x${size}/quillmar.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
      endforeach()
    endif()
  endif()

  # An example to try the installed programs on.
  install(FILES examples/tank.cob DESTINATION ${QUILLMAR_DOCDIR}/examples)
endif()

# The Debian package: quillmar_VERSION_ARCH.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quillmar developers")
set(CPACK_PACKAGE_CONTACT "Quillmar maintainers <maintainers@quillmar.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "translator of compiled unit scripts (COB) into source (BOS)")
# CPack starts each line after the first with the space Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Quillmar reads the compiled unit scripts (COB files) of a game and writes
their text as readable script source (BOS). The package holds the
command-line translator quillmar-cli and the desktop app quillmar, which
registers itself as the opener of .cob files, and quillmar-lsp, the language
server that brings the compiler's checks into editors.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are those of the built programs' libraries, and the
# plugin that draws the app's SVG icon, which Qt loads at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET quillmar)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS libqt6svg6)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(UNIX AND NOT APPLE)
  # Maintainer scripts that refresh the desktop's caches, and the changelog
  # and copyright files every Debian package carries.
  set(packaging ${PROJECT_BINARY_DIR}/packaging)
  set(REFRESH_WHEN "[ \"\$1\" = configure ]")
  configure_file(shell/data/refresh-databases.in ${packaging}/postinst @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(REFRESH_WHEN "[ \"\$1\" = remove ] || [ \"\$1\" = purge ]")
  configure_file(shell/data/refresh-databases.in ${packaging}/postrm @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging}/postinst ${packaging}/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

  # The version has no Debian revision, so the package is a native one and
  # its changelog is changelog.gz.
  string(TIMESTAMP QUILLMAR_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(shell/data/changelog.in ${packaging}/changelog @ONLY)
  add_custom_command(OUTPUT ${packaging}/changelog.gz
    COMMAND gzip -9 -n -f -k ${packaging}/changelog
    DEPENDS ${packaging}/changelog
    VERBATIM)
  add_custom_target(quillmar_changelog ALL DEPENDS ${packaging}/changelog.gz)
  install(FILES ${packaging}/changelog.gz shell/data/copyright DESTINATION ${QUILLMAR_DOCDIR})
endif()

include(CPack)

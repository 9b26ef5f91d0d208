# Installing the Linux way: the program and its data folder (rules beside their targets), the
# desktop entry with the MIME types the program opens, the definitions of its own document types,
# its icon in the XDG icon theme, and a .deb built by CPack.

include(GNUInstallDirs)

set(LYROVANT_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging/linux)
install(FILES ${LYROVANT_PACKAGING_DIR}/lyrovant.desktop DESTINATION share/applications)
install(FILES ${LYROVANT_PACKAGING_DIR}/lyrovant-mime.xml DESTINATION share/mime/packages RENAME lyrovant.xml)
install(FILES ${LYROVANT_PACKAGING_DIR}/lyrovant.svg DESTINATION share/icons/hicolor/scalable/apps)
# The help menu's "Documentation" opens the read-me when no web address is configured; the pages
# it links to go beside it, so that its links lead somewhere where it is installed.
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/lyrovant)
install(FILES ${CMAKE_SOURCE_DIR}/docs/files.md ${CMAKE_SOURCE_DIR}/docs/tools.md DESTINATION share/doc/lyrovant/docs)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/quality ${CMAKE_SOURCE_DIR}/docs/training
        DESTINATION share/doc/lyrovant/docs)

set(CPACK_PACKAGE_NAME lyrovant)
set(CPACK_PACKAGE_VENDOR Orvanix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Learn, transcribe and practise songs from recordings")
set(CPACK_PACKAGE_CONTACT "Orvanix")
set(CPACK_GENERATOR DEB)
# The program finds its data folder and runtime library under the prefix it was configured with.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The shared libraries the program links come from its ELF file. The window system libraries and
# libcurl (the update check) are opened at run time by the GUI framework, lame is run for MP3
# export and xdg-utils opens folders and web pages; JACK is optional.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1, libfontconfig1, libcurl4, lame, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0")
include(CPack)

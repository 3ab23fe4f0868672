# Installed layout: the programs in <prefix>/bin, the data folders in
# <prefix>/share/plumora (found there by packaged_resource_folder), the
# desktop entry and icon where desktops look for them; CPack makes the .deb.

install(TARGETS plumora plumora-service RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS plumora_folder_chooser_module LIBRARY DESTINATION ${PLUMORA_MODULE_DIR})
install(PROGRAMS launcher/instalar_desktop DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PLUMORA_DATA_FOLDERS} DESTINATION ${CMAKE_INSTALL_DATADIR}/plumora
        PATTERN "*.sh" EXCLUDE PATTERN ".keep" EXCLUDE)
install(FILES launcher/desktop/plumora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES launcher/desktop/plumora.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plumora)
set(CPACK_PACKAGE_VENDOR Velkaro)
set(CPACK_PACKAGE_CONTACT "Velkaro <plumora@velkaro.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Downloader e central inteligente de mídias")
set(CPACK_PACKAGE_DESCRIPTION
    "Plumora reúne as mídias capturadas pela extensão do navegador e baixa vídeos e áudios de YouTube, Facebook, Instagram, TikTok e Pinterest.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# The shared libraries the programs link come from dpkg-shlibdeps. What they
# only reach at run time is named: WebKitGTK (loaded when the window opens),
# yt-dlp (imported by the embedded Python), FFmpeg (run for merges and MP3),
# the splash's fallback font, xdg-open for the browser and file manager, and
# gpgv for the signature of an extractor update. Newer yt-dlp needs a
# JavaScript runtime for some sites: Debian's node.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libwebkit2gtk-4.1-0, yt-dlp, ffmpeg, fonts-dejavu-core, xdg-utils, gpgv")
# Titles often hold emoji; without a colour emoji font they show as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji, nodejs")
include(CPack)

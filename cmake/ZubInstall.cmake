# What `cmake --install` puts where (GNUInstallDirs), and the Debian package CPack makes of it.
#
#   bin/             zub, zubctl, mkdisc
#   libexec/zub/     zubctl-net, which runs zubctl's network commands
#   lib/<arch>/zub/  libzubdae.so (loaded by the programs at run time), libtagwell.so: zub's own,
#                    used by nothing else (lib/zub/ where the system has no multiarch folders)
#   lib/<arch>/zub/plugins/ the example DSP plug-ins
#   share/           the desktop entry, the icon (hicolor), the AppStream metainfo, the man pages,
#                    the translations, the licence and the changelog (share/doc/zub)
#
# The programs find the libraries through their run path ($ORIGIN/../lib/<arch>/zub), the plug-in
# folder and the helper through ZUB_PLUGIN_DIR_FROM_BIN and ZUB_HELPER_DIR_FROM_BIN
# (platform/data_dir.h), the translations (installed by player/qt) through
# ZUB_TRANSLATION_DIR_FROM_BIN; nothing points into the build tree. ZubLayout.cmake (included
# before the targets) chose the folders.

set_target_properties(zub zubctl PROPERTIES INSTALL_RPATH "$ORIGIN/${ZUB_LIBDIR_FROM_BIN}")
set_target_properties(zubctl-net PROPERTIES INSTALL_RPATH "$ORIGIN/${ZUB_LIBDIR_FROM_HELPER}")
install(TARGETS zub zubctl mkdisc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS zubctl-net RUNTIME DESTINATION ${ZUB_INSTALL_HELPERDIR})
install(TARGETS zubdae tagwell LIBRARY DESTINATION ${ZUB_INSTALL_PRIVLIBDIR})
install(TARGETS dsp_stereo_tools dsp_vocal_remover LIBRARY DESTINATION ${ZUB_INSTALL_PLUGINDIR})

set(desktop ${CMAKE_SOURCE_DIR}/desktop)
install(FILES ${desktop}/net.zubplayer.zub.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${desktop}/net.zubplayer.zub.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The man pages carry the version they describe, and go in compressed, as the desktop's man reads
# them (gzip -n: the same bytes from every build).
find_program(ZUB_GZIP gzip REQUIRED)
set(pages)
# The German pages (desktop/de/) go to man/de/man1.
foreach(language . de)
  foreach(page zub.1 zubctl.1 mkdisc.1)
    set(source ${desktop}/${language}/${page})
    set(built ${CMAKE_BINARY_DIR}/man/${language}/${page})
    cmake_path(NORMAL_PATH source)
    cmake_path(NORMAL_PATH built)
    configure_file(${source} ${built} @ONLY)
    add_custom_command(
      OUTPUT ${built}.gz
      COMMAND ${ZUB_GZIP} -9nc ${built} > ${built}.gz
      DEPENDS ${built}
      COMMENT "Compressing the man page ${language}/${page}")
    list(APPEND pages ${built}.gz)
    set(destination ${CMAKE_INSTALL_MANDIR}/${language}/man1)
    cmake_path(NORMAL_PATH destination)
    install(FILES ${built}.gz DESTINATION ${destination})
  endforeach()
endforeach()
# The package's own documents: the licence (Debian's machine-readable copyright format) and the
# changelog (Debian's format, compressed).
set(packaging ${CMAKE_SOURCE_DIR}/packaging)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND ${ZUB_GZIP} -9nc ${packaging}/changelog > ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DEPENDS ${packaging}/changelog
  COMMENT "Compressing the changelog")
add_custom_target(zub_docs ALL DEPENDS ${pages} ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${packaging}/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${desktop}/net.zubplayer.zub.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The icon's bitmaps, drawn from the SVG at build time.
find_program(ZUB_RSVG_CONVERT rsvg-convert)
if(ZUB_RSVG_CONVERT)
  set(icons)
  foreach(size 16 22 24 32 48 64 128 256)
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/net.zubplayer.zub.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${ZUB_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${desktop}/net.zubplayer.zub.svg
      DEPENDS ${desktop}/net.zubplayer.zub.svg
      COMMENT "Drawing the ${size}x${size} icon")
    list(APPEND icons ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(zub_icons ALL DEPENDS ${icons})
else()
  message(WARNING "rsvg-convert not found (scripts/setup.sh installs it): only the scalable icon "
                  "is installed")
endif()

# The Debian package: `cpack -G DEB` in the build folder (or `cmake --build --target package`).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zub)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "zub maintainers <maintainers@zub.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "skinned player for audio CDs")
# Lines of at most 80 characters, as Debian's control files want them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "zub reads the disc's audio digitally, runs it through a chain of sound\n"
       "processors (preamp, pitch shifter, delay, phaser, ten-band equalizer, DSP\n"
       "plug-ins) and plays it on the sound server, with a spectrum analyser and\n"
       "level meters. zubctl is its command-line companion.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The build keeps its debugging information; the package does not.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The packages of the libraries the programs link, found by dpkg-shlibdeps; libcdio and its
# paranoia library come in through libzubdae.so, which the programs load at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
# The sound server's client library is linked; a server (PulseAudio or PipeWire's) is what plays.
# Qt's X11 platform plug-in comes with libqt6gui6; the Wayland one is a package of its own.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, qt6-wayland")
include(CPack)

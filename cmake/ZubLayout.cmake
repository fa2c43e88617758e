# The installed layout's folders (GNUInstallDirs), chosen before the targets, which build them in.
include(GNUInstallDirs)

# zub's private folder: libzubdae.so and libtagwell.so, which nothing but zub uses, and the
# plug-ins below it; the helper programs users never run themselves (zubctl-net) in libexec. On a
# multiarch system the private folder sits in the architecture's library folder, where Debian
# keeps a package's private libraries (lib/x86_64-linux-gnu/zub): the dynamic loader's own
# folders, and what makes a package call ldconfig, stay out of it.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(ZUB_INSTALL_PRIVLIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/zub)
else()
  set(ZUB_INSTALL_PRIVLIBDIR ${CMAKE_INSTALL_LIBDIR}/zub)
endif()
set(ZUB_INSTALL_PLUGINDIR ${ZUB_INSTALL_PRIVLIBDIR}/plugins)
set(ZUB_INSTALL_HELPERDIR ${CMAKE_INSTALL_LIBEXECDIR}/zub)
set(ZUB_INSTALL_TRANSLATIONDIR ${CMAKE_INSTALL_DATADIR}/zub/translations)
# Installed programs find libzubdae.so and libtagwell.so in the private folder through their run
# path ($ORIGIN/<ZUB_LIBDIR_FROM_BIN>, $ORIGIN/<ZUB_LIBDIR_FROM_HELPER>), wherever the tree was
# installed (or unpacked), the plug-in folder through ZUB_PLUGIN_DIR_FROM_BIN and
# ZUB_PLUGIN_DIR_FROM_HELPER (platform/data_dir.h), and the helpers through
# ZUB_HELPER_DIR_FROM_BIN.
foreach(from BIN HELPER)
  if(from STREQUAL BIN)
    set(dir ${CMAKE_INSTALL_BINDIR})
  else()
    set(dir ${ZUB_INSTALL_HELPERDIR})
  endif()
  file(RELATIVE_PATH ZUB_LIBDIR_FROM_${from} /prefix/${dir} /prefix/${ZUB_INSTALL_PRIVLIBDIR})
  file(RELATIVE_PATH ZUB_PLUGIN_DIR_FROM_${from} /prefix/${dir} /prefix/${ZUB_INSTALL_PLUGINDIR})
endforeach()
file(RELATIVE_PATH ZUB_HELPER_DIR_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${ZUB_INSTALL_HELPERDIR})
file(RELATIVE_PATH ZUB_TRANSLATION_DIR_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR}
     /prefix/${ZUB_INSTALL_TRANSLATIONDIR})

# The installed layout's folders (GNUInstallDirs), chosen before the targets, which build them in.
include(GNUInstallDirs)

set(ZUB_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/zub/plugins)
# Installed programs find libzubdae.so and libtagwell.so in the library folder beside their own
# through their run path ($ORIGIN/<ZUB_LIBDIR_FROM_BIN>), wherever the tree was installed (or
# unpacked), and the plug-in folder through ZUB_PLUGIN_DIR_FROM_BIN (platform/data_dir.h).
file(RELATIVE_PATH ZUB_LIBDIR_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH ZUB_PLUGIN_DIR_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${ZUB_INSTALL_PLUGINDIR})

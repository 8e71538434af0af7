# filechat_<version>_amd64.deb: everything under /usr, executables stripped,
# the dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Built with what scripts/setup.sh's list "program" installs; among it the
# parts of the attention on Wayland (libwayland-dev, libwayland-bin,
# wayland-protocols, qt6-base-private-dev), without which the program is
# built all the same and marks nothing on Wayland.
# Qt's Wayland platform is a plugin that no library links to: without it the
# program does not start on a Wayland desktop that has no X server beside it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "filechat developers <developers@filechat.invalid>")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The summary (lower case, as Debian's descriptions start), then the extended
# description, whose lines CPack indents.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-line messages between two copies through a shared file")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[filechat is a small window with a text box and a send button. The line
typed into it becomes the only line of the file bufer in the folder the
program runs in, and a second copy that runs in the same folder, on this
machine or on another through a shared folder, shows it within a second.

The package also holds filechat-cli, which sends, reads and watches the
same file from a terminal or a script.]=])

# The Debian packages: `cmake --build build --target package` (or cpack in the build directory)
# writes tilpaxod_VERSION_ARCH.deb and tilpaxo_VERSION_ARCH.deb, one for each install component,
# with everything that `cmake --install` puts under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tilpaxo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TILPAXO_MAINTAINER}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tilpaxod tilpaxo)
set(CPACK_DEBIAN_TILPAXOD_PACKAGE_NAME tilpaxod)
set(CPACK_DEBIAN_TILPAXO_PACKAGE_NAME tilpaxo)
# The first line of each is the synopsis, the rest the extended description.
set(CPACK_DEBIAN_TILPAXOD_DESCRIPTION
    "live NSV video source for SHOUTcast servers, without a window
tilpaxod streams a queue of NSV video files frame by frame at their frame rate
as the live source of a SHOUTcast (version 1) server such as icecast2. It
sends titles, splices subtitles, refills its queue from a directory and logs
in again by itself. It needs no GUI library and runs as a systemd service
(tilpaxo@NAME.service) that reports its stream to systemd. nsvmux makes NSV
files with ffmpeg.")
set(CPACK_DEBIAN_TILPAXO_DESCRIPTION
    "live NSV video source for SHOUTcast servers, with a window
Tilpaxo is the window of the tilpaxod station: it shows the queue, the log and
the stream's state, takes files and playlists from the desktop and sends
subtitles typed in it, and keeps its settings for the next run.")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The Qt 6, systemd and C++ libraries as dpkg-shlibdeps finds them in the programs: QtCore alone
# for tilpaxod.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TILPAXO_PACKAGE_DEPENDS "tilpaxod (= ${PROJECT_VERSION})")
if(TARGET tilpaxo_gui)
  # Loaded as plugins, so dpkg-shlibdeps cannot see them: the X11 platform and the SVG icon.
  string(APPEND CPACK_DEBIAN_TILPAXO_PACKAGE_DEPENDS ", qt6-qpa-plugins, libqt6svg6")
endif()
# The server to stream to and the tool that nsvmux encodes with.
set(CPACK_DEBIAN_TILPAXOD_PACKAGE_RECOMMENDS "icecast2, ffmpeg")
# Install with DESTDIR and the prefix /usr, so install-time code sees the prefix that the
# installed files will have (the systemd unit names the program's path).
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)

# The Debian package, built with CPack's DEB generator (`cpack -G DEB` in the build folder, or
# scripts/package.sh). CPack reuses these install rules and the finished build: no second
# build description and no Debian source-package tooling, which a package for our own
# machines does not need.
#
# Layout: the program folder is /usr/lib/atconfig (both programs and the sample catalogue,
# read-only for users), /usr/bin holds links to the programs, the desktop entry and the icons
# go to /usr/share, the Ansible collection to /usr/share/ansible/collections. Settings and the
# user's catalogue copy then live in ~/.config/atconfig.
set(PKG_APPDIR lib/atconfig)
install(TARGETS atconfig atconfig-cli RUNTIME DESTINATION ${PKG_APPDIR})
# The postinst makes it 0750 root:atconfig with cap_net_bind_service.
install(TARGETS atconfig-privhelper RUNTIME DESTINATION ${PKG_APPDIR})
if(TARGET sample_db)
  install(FILES ${CMAKE_BINARY_DIR}/data.db DESTINATION ${PKG_APPDIR})
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/pkg-links)
foreach(_p atconfig atconfig-cli)
  file(CREATE_LINK ../${PKG_APPDIR}/${_p} ${CMAKE_BINARY_DIR}/pkg-links/${_p} SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/pkg-links/${_p} DESTINATION bin)
endforeach()
install(FILES data/pkg/atconfig.desktop DESTINATION share/applications)
install(FILES data/icons/atconfig.svg DESTINATION share/icons/hicolor/scalable/apps)
foreach(_s 16 24 32 48 64 128 256)
  install(FILES data/icons/atconfig-${_s}.png DESTINATION share/icons/hicolor/${_s}x${_s}/apps
          RENAME atconfig.png)
endforeach()
install(FILES README.md DESTINATION share/doc/atconfig)
install(FILES docs/ansible.md DESTINATION share/doc/atconfig)
# The Ansible collection where ansible-core looks without configuration; its tests stay here.
install(DIRECTORY ansible/ansible_collections/atconfig/modules/
        DESTINATION share/ansible/collections/ansible_collections/atconfig/modules
        PATTERN tests EXCLUDE PATTERN __pycache__ EXCLUDE PATTERN "*.pyc" EXCLUDE)
# The demo modules (atconfig --demo): the simulator, run by python3.
install(FILES ${DEMO_SIM_INSTALL} DESTINATION ${PKG_APPDIR}/modsim)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME atconfig)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration tool for AT-command communication modules")
set(CPACK_PACKAGE_DESCRIPTION
    "Finds serial-to-Ethernet modules and similar devices on the LAN by UDP broadcast or reaches one\n"
    "on a serial port, edits their parameters from an SQLite command catalogue, logs the traffic,\n"
    "exports and imports parameter sets and upgrades firmware with its own BOOTP and TFTP server.\n"
    "Includes the command-line tool atconfig-cli.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "atconfig developers <atconfig@example.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The build keeps its debug information; the package does not need it.
set(CPACK_STRIP_FILES ON)
# Named here so that the package says what it needs even where dpkg-shlibdeps is missing;
# setcap and groupadd for the maintainer script, the Qt platform plugins for the window, python3
# for the demo modules.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6network6 (>= 6.4), \
libqt6serialport6 (>= 6.4), qt6-qpa-plugins (>= 6.4), libsqlite3-0 (>= 3.31), libcap2-bin, passwd, python3")
# ping: the reachability probe where the system allows no ICMP socket to a normal user.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, iputils-ping")
# The collection under /usr/share/ansible drives atconfig-cli from a control node.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ansible-core")
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/data/pkg/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# `make package`: two Debian packages from the install rules' components, written into the build
# folder. `gemvalo` holds the window and gemvalo-call, `gemvalo-server` the reference service.

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows/CPackWindows.cmake)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gemvalo)
set(CPACK_PACKAGE_VENDOR Gemvalo)
set(CPACK_PACKAGE_CONTACT "Gemvalo Maintainers <maintainers@gemvalo.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
# The version of the project, which the changelog's top entry names too.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL gemvalo server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Scripts and conffiles keep the modes Debian wants whatever the checkout's umask.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The window. Besides the libraries it links, Qt loads its platform plugin at run time and the
# design's fonts are substituted by these faces; the window's built-in address is the local
# reference service, and links open through the desktop's xdg-open. An https service address is
# verified against the system's CA bundle, which ca-certificates holds.
set(CPACK_DEBIAN_GEMVALO_PACKAGE_NAME gemvalo)
set(CPACK_DEBIAN_GEMVALO_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_GEMVALO_PACKAGE_DEPENDS
    "qt6-qpa-plugins, fonts-liberation, fonts-dejavu-core, fonts-wqy-microhei, fonts-wqy-zenhei")
set(CPACK_DEBIAN_GEMVALO_PACKAGE_RECOMMENDS "gemvalo-server, xdg-utils, ca-certificates")
set(CPACK_DEBIAN_GEMVALO_DESCRIPTION "diamond price calculator
A small desktop calculator for loose diamonds: choose the four C grades of
a stone (colour, clarity, cut and carat weight) and it shows the market
price and the seller's suggested price in yuan, fetched from a SOAP price
service, with a scrolling LED broadcast and links to the grade pages. The
package also holds gemvalo-call, which calls any operation of the price
service from the command line.")

# The reference service and its systemd unit. The maintainer scripts enable the unit always and
# start it where systemd runs; purge removes the settings file and the database. Their
# deb-systemd-helper comes from init-system-helpers, an essential package, so no dependency. The
# unit reads TLS keys as a member of the group ssl-cert, which the package ssl-cert makes.
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME gemvalo-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "ssl-cert")
set(CPACK_DEBIAN_SERVER_DESCRIPTION "reference price service for the Gemvalo calculator
The SOAP 1.1 price service that the Gemvalo window calls, with its WSDL and
the web pages its links open. Prices, texts and links live in an SQLite
database that the service creates and seeds on its first start and that an
operator may edit while it runs. A systemd unit runs it as a dynamic user
on 127.0.0.1, over plain HTTP or HTTPS; port, namespace, listen address
and the TLS certificate and key are set in /etc/default/gemvalo-server.")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/gemvalo-server/conffiles
    ${CMAKE_CURRENT_LIST_DIR}/gemvalo-server/postinst
    ${CMAKE_CURRENT_LIST_DIR}/gemvalo-server/prerm
    ${CMAKE_CURRENT_LIST_DIR}/gemvalo-server/postrm)

include(CPack)

# The Debian package of the product (scripts/package.sh builds it from a Release build):
# quorvel_<version>_<arch>.deb with the files `cmake --install` puts under /usr, the package's copyright
# file and changelog in place of LICENSE, and dependencies computed from the binaries plus what the window
# loads at run time without linking it.
include(GNUInstallDirs)

# The last part of the version counts the commits of the sources the package is built from.
set(QUORVEL_PACKAGE_REVISION 0 CACHE STRING "Build number: the last part of the package's version")
set(quorvel_package_version ${PROJECT_VERSION}.${QUORVEL_PACKAGE_REVISION})
set(quorvel_maintainer "The Quorvel team <team@quorvel.org>")

# A package from sources outside Debian is native: its changelog is changelog.gz, compressed without a
# timestamp so that two builds of the same commit give the same bytes (the date follows
# SOURCE_DATE_EPOCH when it is set).
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(changelog ${CMAKE_BINARY_DIR}/package/changelog)
file(WRITE ${changelog}
  "quorvel (${quorvel_package_version}) stable; urgency=medium\n\n"
  "  * Quorvel ${PROJECT_VERSION}, build ${QUORVEL_PACKAGE_REVISION}.\n\n"
  " -- ${quorvel_maintainer}  ${changelog_date}\n")
execute_process(COMMAND gzip -9nf ${changelog} COMMAND_ERROR_IS_FATAL ANY)
# The copyright file in Debian's machine-readable form carries the text of LICENSE below its header.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
string(REGEX REPLACE "^.*\n\n(Permission)" "\\1" license_text "${license}")
string(STRIP "${license_text}" license_text)
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
configure_file(${PROJECT_SOURCE_DIR}/data/copyright.in ${CMAKE_BINARY_DIR}/package/copyright @ONLY)
install(FILES ${changelog}.gz ${CMAKE_BINARY_DIR}/package/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvel COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${quorvel_package_version})
set(CPACK_PACKAGE_VENDOR "The Quorvel team")
set(CPACK_PACKAGE_CONTACT ${quorvel_maintainer})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop FTP client with a Russian interface")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${PROJECT_SOURCE_DIR}/data/package-description.txt)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# One package of the product's files and the Debian documents, without the plain LICENSE copy.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debian)

set(CPACK_DEBIAN_PACKAGE_NAME quorvel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://quorvel.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, never linked: Qt's own Russian texts and the fonts standing in for the design's.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, fonts-liberation, fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fonts-comic-neue")
# A Secret Service provider keeps the passwords (none: they are not saved); xdg-open opens the help.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc, xdg-utils")

include(CPack)

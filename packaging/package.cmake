# The Debian package: `cpack -G DEB` in the build folder makes
# mirelune_<version>-<revision>_amd64.deb, which installs under /usr what the install rules put
# under the prefix, with the manual pages, the README, the copyright file and the changelog that
# Debian asks of every package, and beside it mirelune-dbgsym_<version>-<revision>_amd64.ddeb,
# the executables' debug information.

set(MIRELUNE_MAINTAINER "The Mirelune developers <developers@mirelune.org>"
    CACHE STRING "Maintainer of the Debian package and signer of its changelog: Name <address>")
set(MIRELUNE_HOMEPAGE ""
    CACHE STRING "Web address of the project's home page, for the Debian package's Homepage \
field; empty leaves the field out")
set(MIRELUNE_DEBIAN_REVISION 1
    CACHE STRING "Debian revision of the package: the n-th package of this version of the sources")
set(MIRELUNE_DEBIAN_VERSION ${PROJECT_VERSION}-${MIRELUNE_DEBIAN_REVISION})

# Debian keeps manual pages and changelogs gzipped; -n leaves out name and time, so the same
# sources give the same package.
set(pages mirelune.1 mirelune-catalogue.1)
set(gzipped "")
foreach(name IN LISTS pages ITEMS changelog)
    configure_file(${name}.in ${name} @ONLY)
    list(APPEND gzipped ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
endforeach()
list(TRANSFORM gzipped REPLACE "[.]gz$" "" OUTPUT_VARIABLE plain)
add_custom_command(OUTPUT ${gzipped}
    COMMAND gzip -9nkf ${pages} changelog
    DEPENDS ${plain}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
# Debian also compresses documents of more than 4 kB, as the README is.
set(readme ${CMAKE_CURRENT_BINARY_DIR}/README.md)
add_custom_command(OUTPUT ${readme}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/README.md ${readme}
    COMMAND gzip -9nf ${readme}
    DEPENDS ${CMAKE_SOURCE_DIR}/README.md)
add_custom_target(mirelune-docs ALL DEPENDS ${gzipped} ${readme}.gz)

list(TRANSFORM pages APPEND .gz OUTPUT_VARIABLE pages_gz)
list(TRANSFORM pages_gz PREPEND ${CMAKE_CURRENT_BINARY_DIR}/)
install(FILES ${pages_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# With a Debian revision the package is not Debian-native, whose changelog is changelog.Debian.
install(FILES copyright ${readme}.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mirelune)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mirelune RENAME changelog.Debian.gz)
# lintian expects a first upload to close the bug that announced it in Debian; this package is
# made outside Debian's archive, so there is none.
install(FILES lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME mirelune)

# cpack installs into its staging folder through the build's install script, which rewrites
# install_manifest.txt, the build's record of what a real install put where: kept aside
# meanwhile. A copy kept by a cpack that failed halfway is the real one, so it is never replaced.
set(manifest ${CMAKE_BINARY_DIR}/install_manifest.txt)
file(CONFIGURE OUTPUT cpack-keep-manifest.cmake @ONLY CONTENT [[
if(EXISTS "@manifest@" AND NOT EXISTS "@manifest@.kept")
    file(RENAME "@manifest@" "@manifest@.kept")
endif()
]])
file(CONFIGURE OUTPUT cpack-restore-manifest.cmake @ONLY CONTENT [[
file(REMOVE "@manifest@")
if(EXISTS "@manifest@.kept")
    file(RENAME "@manifest@.kept" "@manifest@")
endif()
]])
set(CPACK_INSTALL_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/cpack-keep-manifest.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/cpack-restore-manifest.cmake)

# The debug package as CPack makes it lists the staging folder's absolute paths in its md5sums,
# gives its debug files the executables' mode and carries neither copyright nor changelog:
# mended here, once both packages are made.
configure_file(cpack-debug-package.cmake.in cpack-debug-package.cmake @ONLY)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/cpack-debug-package.cmake)

# Where dpkg-shlibdeps is not found, CPack quietly makes a package that depends on none of its
# libraries, and where file is not, it stops with a message that names neither the tool nor its
# package. cpack reads this file as it sets up each generator, before it installs anything, so
# only packaging needs the tools, and it stops at once.
file(CONFIGURE OUTPUT cpack-check-tools.cmake @ONLY CONTENT [[
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
    set(missing "")
    foreach(tool_package IN ITEMS "dpkg-shlibdeps dpkg-dev" "file file")
        separate_arguments(tool_package)
        list(GET tool_package 0 tool)
        list(GET tool_package 1 package)
        # The search CPack's own makes, which also looks outside PATH.
        find_program(mirelune_found_${tool} ${tool} NO_CACHE)
        if(NOT mirelune_found_${tool})
            string(APPEND missing "\n  ${tool}: install the Debian package ${package}")
        endif()
    endforeach()
    if(missing)
        message(FATAL_ERROR "cpack -G DEB cannot find what it needs to make the package:${missing}")
    endif()
endif()
]])
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack-check-tools.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirelune)
set(CPACK_PACKAGE_VENDOR "The Mirelune developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Not stripped here: the DEB generator strips the executables itself once it has split their debug
# information off into the debug package.
set(CPACK_STRIP_FILES OFF)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${MIRELUNE_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SOURCE mirelune)
# The debug information split off the stripped executables, as Debian's own -dbgsym packages
# carry it (/usr/lib/debug/.build-id/), for reading a crash report.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
if(MIRELUNE_HOMEPAGE)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${MIRELUNE_HOMEPAGE}")
endif()
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MIRELUNE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps, but for KAKASI's, which the search loads itself at
# its first use and dpkg-shlibdeps cannot see; the interface is Japanese whatever the desktop's
# fonts, so any Japanese font will do (fonts-japanese-gothic is what they provide), and
# qt6-wayland lets it run as a Wayland client. The newer faces of the catalogue need more: Noto
# Sans CJK for their Korean letters (where a font other than Noto's fills the Depends) and
# fonts-noto-core for their Thai, Kannada, Arabic, Canadian syllabics, Yi and Tibetan marks. Only
# recommended (apt installs them unless told not to): without them the window, its texts and
# every classic face still draw, and fonts-noto-core alone is 42 MB.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk | fonts-japanese-gothic, libkakasi2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-wayland, qt6-translations-l10n, fonts-noto-cjk, fonts-noto-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "picker for text emoticons (kaomoji)
Mirelune is a small, fast picker for text emoticons (kaomoji) for
Japanese-language desktops. Pick a category in the drop-down list,
double-click an entry to copy it to the clipboard, and paste it anywhere.
Keep the ones you use most as favourites: they are kept between runs, for
each user in a folder of their own.

It ships with 50 categories and 3,362 kaomoji, the classic ones and today's
faces that need Unicode. Its interface is in Japanese.")
include(CPack)

if(MIRELUNE_TESTS)
    add_test(NAME packaging.deb
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/deb_test.sh ${CMAKE_BINARY_DIR}
                     ${MIRELUNE_DEBIAN_VERSION})
    # Both this and the install test rewrite the build's install_manifest.txt for a while.
    set_tests_properties(packaging.deb PROPERTIES
        TIMEOUT 120 SKIP_RETURN_CODE 77 RESOURCE_LOCK install_manifest)
    set_property(TEST packaging.installed APPEND PROPERTY RESOURCE_LOCK install_manifest)
    add_test(NAME packaging.deb_tools
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/deb_tools_test.sh ${CMAKE_BINARY_DIR})
    # A cpack that went on without its tools would rewrite install_manifest.txt too.
    set_tests_properties(packaging.deb_tools PROPERTIES
        TIMEOUT 60 SKIP_RETURN_CODE 77 RESOURCE_LOCK install_manifest)
endif()

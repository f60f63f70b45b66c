# The Debian package: `cpack -G DEB` in the build folder makes mirelune_<version>_amd64.deb,
# which installs under /usr what the install rules put under the prefix, with the manual page,
# the copyright file and the changelog that Debian asks of every package.

set(MIRELUNE_MAINTAINER "The Mirelune developers <developers@mirelune.org>"
    CACHE STRING "Maintainer of the Debian package and signer of its changelog: Name <address>")

# Debian keeps manual pages and changelogs gzipped; -n leaves out name and time, so the same
# sources give the same package.
configure_file(mirelune.1.in mirelune.1 @ONLY)
configure_file(changelog.in changelog @ONLY)
set(gzipped ${CMAKE_CURRENT_BINARY_DIR}/mirelune.1.gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${gzipped}
    COMMAND gzip -9nkf mirelune.1 changelog
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/mirelune.1 ${CMAKE_CURRENT_BINARY_DIR}/changelog
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_custom_target(mirelune-docs ALL DEPENDS ${gzipped})

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mirelune.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mirelune)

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
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MIRELUNE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps; the interface is Japanese whatever the desktop's fonts,
# and qt6-wayland lets it run as a Wayland client.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-noto-cjk)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "picker for text emoticons (kaomoji)
Mirelune is a small, fast picker for text emoticons (kaomoji) for
Japanese-language desktops. Pick a category in the drop-down list,
double-click an entry to copy it to the clipboard, and paste it anywhere.
Keep the ones you use most as favourites: they are kept between runs, for
each user in a folder of their own.

It ships with 44 categories and 2,645 kaomoji. Its interface is in Japanese.")
include(CPack)

if(MIRELUNE_TESTS)
    add_test(NAME packaging.deb
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/deb_test.sh ${CMAKE_BINARY_DIR}
                     ${PROJECT_VERSION})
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

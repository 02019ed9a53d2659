# The Debian package, made by CPack from the build: `cpack -G DEB` in the
# build folder writes thudly_VERSION_amd64.deb there (scripts/package.sh).
# It installs under /usr, the LV2 bundle into /usr/lib/lv2.
include(GNUInstallDirs)
set(packaging ${PROJECT_SOURCE_DIR}/packaging)

# The package's documents, in /usr/share/doc/thudly: the licence and the
# changelog (compressed without a time stamp, as Debian's tools do).
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND gzip -9n -c ${packaging}/changelog > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${packaging}/changelog
  COMMENT "Compressing the changelog")
add_custom_target(thudly_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_dependencies(thudly thudly_changelog)
install(FILES ${packaging}/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/thudly)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME thudly)
set(CPACK_PACKAGE_VENDOR "Thudly team")
set(CPACK_PACKAGE_CONTACT "Thudly team <team@thudly.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "kick drum synthesizer, with an LV2 instrument")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${packaging}/description)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies, from the libraries the program and the module link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

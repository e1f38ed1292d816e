# The Debian package: `cpack -G DEB` in the build directory makes vellum_<version>_<arch>.deb from
# the install rules (the program, its desktop entry, icons, metainfo, manual page, copyright and
# changelog under /usr).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellum)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert text to Base64 and Base64 back to text")
set(CPACK_PACKAGE_VENDOR "Vellum developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELLUM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description; CPack puts the summary above it as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "One small dialog window: type or paste text into the upper box, choose whether
it stands for its UTF-16 code units or for its bytes in the locale's code set,
and press To Base64; or paste Base64 into the lower box and press From Base64
to get the text back, or a hexadecimal dump when the bytes are not text.")
# dpkg-shlibdeps turns the libraries the program links (Qt 6, ICU, the C++ runtime) into the
# runtime packages that provide them, with their minimum versions.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without Qt's Wayland plugin a Wayland session runs the program through XWayland.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")

include(CPack)

# The Debian package of both editions (`make package`): what app/ installs,
# under /usr. The runtime libraries become dependencies by their package
# names through dpkg-shlibdeps; what the program loads without linking it
# (Qt's platform plugins) is named by hand, and the fonts that show the
# Chinese languages are recommended.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qvs)
set(CPACK_PACKAGE_VERSION 4.0.0)
set(CPACK_PACKAGE_CONTACT "qvs maintainers <maintainers@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Retail point of sale and back office")
set(CPACK_PACKAGE_DESCRIPTION
    "A shop's tills and back office in English, Traditional and Simplified Chinese.
qvs is the point-of-sale edition; krv, the same program under its other name,
is the back-office edition: stock, purchasing, vendors, members, the general
ledger and the reports. Three sample shops come with it, one per language.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, qt6-translations-l10n, xdg-utils")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/deb/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

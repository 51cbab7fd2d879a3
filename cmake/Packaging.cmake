# The Debian package, built by CPack from the install rules (cpack -G DEB in the build folder, or
# scripts/package.sh). Its dependencies on shared libraries are computed by dpkg-shlibdeps from
# the programs themselves, so that "apt install ./zv3840_*.deb" brings in exactly what they need.

set(ZV_PACKAGE_MAINTAINER "zv3840 evaluation software developers"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zv3840)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "zv3840 evaluation software developers")
set(CPACK_PACKAGE_CONTACT "${ZV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "evaluation tool for the zv3840 single-wire authentication IC")
set(CPACK_PACKAGE_DESCRIPTION
    "Desktop tool and command line for the zv3840, a single-wire authentication IC with a keyed\n\
SHA-1 digest, OTP memory, EEPROM and status bytes: find devices on the bus, read, program,\n\
save and compare their memories, program protection bits, run the challenge-response check\n\
and program the secret key, and watch the decoded bus traffic. Works with a serial-port bus\n\
master or the built-in simulated bus; zv3840-serial-emu emulates devices for rigs and CI.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's X11 platform plugin comes with libqt6gui6, which the computed dependencies name.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion, sigrok-cli | gtkwave")

include(CPack)

# Installation and packaging.
#
#   cmake --install build --prefix P
#
# puts mkdeck and binp in P/bin, their man pages in P/share/man/man1, the
# example models in P/share/doc/mkdeck/examples and the Python package binp in
# P's Python directory (python/CMakeLists.txt: lib/python3/dist-packages when
# the build's prefix is /usr, Debian's system directory, and
# lib/python3.X/dist-packages otherwise). Nothing goes outside P.
#
#   cpack -G DEB        (in a build configured with -DCMAKE_INSTALL_PREFIX=/usr)
#
# makes a Debian package of the same files; tools/package_check.sh builds,
# installs and tries it.
include(GNUInstallDirs)

install(TARGETS mkdeck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(FILES ${CMAKE_SOURCE_DIR}/docs/man/mkdeck.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
if(TARGET binp)
  install(TARGETS binp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/man/binp.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/examples/EXEC.BINP
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT tools)
install(FILES ${CMAKE_SOURCE_DIR}/examples/v1/EXEC.BINP
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/v1 COMPONENT tools)
install(FILES ${CMAKE_SOURCE_DIR}/examples/python/cylinder_pressure.py
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/python COMPONENT tools)

set(CPACK_PACKAGE_NAME mkdeck)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "converter of binary finite-element model files into solver input decks, with the binp companion tool")
set(CPACK_PACKAGE_CONTACT "mkdeck maintainers <mkdeck@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The C and C++ runtime the programs link, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(MKDECK_PYTHON_PACKAGE_DEPENDS)
  # The Python module is built for one interpreter version and needs numpy.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${MKDECK_PYTHON_PACKAGE_DEPENDS}")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-meshio")
endif()
include(CPack)

# Installation and packaging.
#
#   cmake --install build --prefix P
#
# puts mkdeck and binp in P/bin, their man pages (compressed) in
# P/share/man/man1, the copyright file and the example models in
# P/share/doc/mkdeck and the Python package binp in P's Python directory,
# decided when it installs (python/CMakeLists.txt: lib/python3/dist-packages
# for P = /usr, Debian's system directory, lib/python3.X/dist-packages for
# any other P). Nothing goes outside P.
#
#   cpack -G DEB        (in a build configured with -DCMAKE_INSTALL_PREFIX=/usr)
#
# makes a Debian package of the same files, whose maintainer scripts
# byte-compile the Python package at install and remove what that made at
# removal (cmake/debian/). tools/package_check.sh builds, checks (lintian),
# installs, tries and removes it; docs/packaging.md tells the rest.
include(GNUInstallDirs)

# A build made before nlohmann-json or pybind11 (and Python's headers) were
# installed leaves out binp or the Python module. Such a build configures
# again by itself once they are installed: the folders their packages add to
# are dependencies of the build's configuration (a folder's time changes when
# an entry is added to it), and a package that was not found is looked for
# again at each configuration.
if(NOT TARGET binp OR (MKDECK_PYTHON AND NOT MKDECK_FUZZ AND NOT TARGET binp_python))
  set(watched "")
  foreach(prefix ${CMAKE_PREFIX_PATH} ${CMAKE_SYSTEM_PREFIX_PATH})
    foreach(folder include lib/cmake share/cmake lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake)
      if(IS_DIRECTORY ${prefix}/${folder})
        file(REAL_PATH ${prefix}/${folder} path)
        list(APPEND watched ${path})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES watched)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${watched})
endif()

# The man pages, compressed at the highest level without a time stamp (as
# Debian's packages hold them).
find_program(MKDECK_GZIP gzip REQUIRED)
set(man_pages mkdeck)
if(TARGET binp)
  list(APPEND man_pages binp)
endif()
set(man_files "")
foreach(page ${man_pages})
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/docs/man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1
    COMMAND ${MKDECK_GZIP} -9nf ${CMAKE_BINARY_DIR}/man/${page}.1
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${page}.1
    COMMENT "man page ${page}.1.gz" VERBATIM)
  list(APPEND man_files ${compressed})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_files})

install(TARGETS mkdeck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
if(TARGET binp)
  install(TARGETS binp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()
install(FILES ${man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
# The copyright file and the changelog, as every Debian package has them.
set(MKDECK_MAINTAINER "mkdeck maintainers <mkdeck@example.org>")
string(TIMESTAMP MKDECK_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)  # SOURCE_DATE_EPOCH, if set
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
  COMMAND ${MKDECK_GZIP} -9nkf ${CMAKE_BINARY_DIR}/doc/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog
  COMMENT "changelog.gz" VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tools)
install(FILES ${CMAKE_SOURCE_DIR}/examples/EXEC.BINP
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT tools)
install(FILES ${CMAKE_SOURCE_DIR}/examples/v1/EXEC.BINP
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/v1 COMPONENT tools)
install(FILES ${CMAKE_SOURCE_DIR}/examples/python/cylinder_pressure.py
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/python COMPONENT tools)

set(CPACK_PACKAGE_NAME mkdeck)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "finite-element model files converted into solver input decks")
# The long description; cpack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "mkdeck reads a binary finite-element model file (nodes, 4-node solids,
shells, gaps, trusses, properties, load steps, links, groups and bodies)
and writes the fixed-column input deck of the solver, in its V1 or V2
dialect.

binp, its companion tool, checks, describes, dumps, builds and views model
files, makes box models of any size, and reads decks back and compares
them. The Python module binp loads, builds, checks and converts model files
and reads decks from Python.")
set(CPACK_PACKAGE_CONTACT "${MKDECK_MAINTAINER}")
# cpack installs as `cmake --install --prefix /usr` does, into a staging
# folder (DESTDIR), so that the prefix the install sees is the package's.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The C and C++ runtime the programs link, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(MKDECK_PYTHON_PACKAGE_DEPENDS)
  # The Python module is built for one interpreter version and needs numpy;
  # the maintainer scripts byte-compile it and remove what that made.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${MKDECK_PYTHON_PACKAGE_DEPENDS}")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-meshio")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/cmake/debian/postinst
      ${CMAKE_SOURCE_DIR}/cmake/debian/prerm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
include(CPack)

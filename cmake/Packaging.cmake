# Install rules and the Debian package (`make package`, or `cpack -G DEB` in the build tree).
#
# The installed program folder has the build tree's layout, because the program finds its
# settings, samples, template table, layout and schema beside its executable's real path:
#   /usr/lib/kavrel/kavrel                 the program (/usr/bin/kavrel links to it)
#   /usr/lib/kavrel/kavrel.ini             a link to /etc/kavrel/kavrel.ini (a conffile)
#   /usr/lib/kavrel/data/                  primjer.xml, primjer.xlsx
#   /usr/lib/kavrel/settings/              TPL_XML.DBF, TPL_XML.DBT
#   /usr/lib/kavrel/reports/rep1.lrf
#   /usr/lib/kavrel/schema/*.xsd
# kavrel.ini says portable=0, so each user's databases live under ~/.local/share/kavrel (or
# $localappdata/kavrel), never under /usr.

set(KAVREL_INSTALL_DIR lib/kavrel CACHE STRING "Program folder, relative to the install prefix")
option(KAVREL_INI_IN_ETC
       "Install kavrel.ini as /etc/kavrel/kavrel.ini, linked from the program folder" ON)
set(KAVREL_PACKAGE_CONTACT "Brenvik d.o.o. <kavrel@brenvik.hr>"
    CACHE STRING "Maintainer of the Debian package")

# Everything the installed program folder needs, without the tests and benchmarks; installing
# (and so cpack) does not build the rest first, `make package` builds this target.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
add_custom_target(kavrel_program)
add_dependencies(kavrel_program kavrel kavrel_template)
if(TARGET kavrel_sample_workbook)
  add_dependencies(kavrel_program kavrel_sample_workbook)
endif()

install(TARGETS kavrel RUNTIME DESTINATION ${KAVREL_INSTALL_DIR})

install(FILES ${KAVREL_PROGRAM_DIR}/settings/TPL_XML.DBF ${KAVREL_PROGRAM_DIR}/settings/TPL_XML.DBT
        DESTINATION ${KAVREL_INSTALL_DIR}/settings)
install(FILES ${CMAKE_SOURCE_DIR}/reports/rep1.lrf DESTINATION ${KAVREL_INSTALL_DIR}/reports)
install(FILES ${CMAKE_SOURCE_DIR}/data/primjer.xml DESTINATION ${KAVREL_INSTALL_DIR}/data)
if(TARGET kavrel_sample_workbook)
  install(FILES ${KAVREL_PROGRAM_DIR}/data/primjer.xlsx DESTINATION ${KAVREL_INSTALL_DIR}/data)
endif()
# The official schema from the source tree, whatever the build tree holds.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/schema/ DESTINATION ${KAVREL_INSTALL_DIR}/schema
        FILES_MATCHING PATTERN "*.xsd")

# Links are made in the build tree once and installed as links (install(FILES) keeps them).
set(KAVREL_LINK_DIR ${CMAKE_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${KAVREL_LINK_DIR}/bin ${KAVREL_LINK_DIR}/program)
file(RELATIVE_PATH KAVREL_BIN_TO_PROGRAM /usr/bin /usr/${KAVREL_INSTALL_DIR}/kavrel)
file(CREATE_LINK ${KAVREL_BIN_TO_PROGRAM} ${KAVREL_LINK_DIR}/bin/kavrel SYMBOLIC)
install(FILES ${KAVREL_LINK_DIR}/bin/kavrel DESTINATION bin)

if(KAVREL_INI_IN_ETC)
  # An administrator's changes to the settings survive an upgrade: dpkg keeps conffiles.
  install(FILES ${CMAKE_SOURCE_DIR}/kavrel.ini DESTINATION /etc/kavrel)
  file(CREATE_LINK /etc/kavrel/kavrel.ini ${KAVREL_LINK_DIR}/program/kavrel.ini SYMBOLIC)
  install(FILES ${KAVREL_LINK_DIR}/program/kavrel.ini DESTINATION ${KAVREL_INSTALL_DIR})
else()
  install(FILES ${CMAKE_SOURCE_DIR}/kavrel.ini DESTINATION ${KAVREL_INSTALL_DIR})
endif()

install(FILES ${CMAKE_SOURCE_DIR}/packaging/kavrel.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kavrel.svg
        DESTINATION share/icons/hicolor/scalable/apps)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavrel)
set(CPACK_PACKAGE_VENDOR "Brenvik d.o.o.")
set(CPACK_PACKAGE_CONTACT "${KAVREL_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "OPZ-STAT-1: izvještaj o nenaplaćenim računima (unpaid invoices report)")
# The body under the summary; dpkg's " ." marks the empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Kavrel priprema statistički izvještaj OPZ-STAT-1 Porezne uprave: čita radnu
knjigu (.xlsx, .xls) ili XML datoteku OPZ-STAT-1, računa dane kašnjenja i
zbrojeve, piše ispravnu XML datoteku i ispisuje izvještaj.

Kavrel prepares the Croatian tax authority's OPZ-STAT-1 report from a workbook
or an OPZ-STAT-1 XML file, computes the days of delay and the totals in an
embedded Firebird database, writes a schema-valid XML file and prints the report.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION office)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.brenvik.hr/kavrel")
# The linked libraries (Qt, fbclient, libxml2, libxlsxwriter, libzip, freexl) come from
# dpkg-shlibdeps; what the program loads at run time without linking it is listed: the Qt
# Firebird driver, the embedded Firebird engine, Qt's platform plugins, Qt's own Croatian
# texts (the file and print dialogs would be English without them) and the report fonts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Unifont draws what DejaVu Sans lacks (Chinese, Korean, ...) as text the PDF keeps.
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS
       libqt6sql6-ibase firebird3.0-server-core qt6-qpa-plugins qt6-translations-l10n
       fonts-dejavu-core fonts-unifont)
# xdg-open hands a workbook to the spreadsheet program (settings key SpreadsheetCommand).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libreoffice-calc | gnumeric")
if(KAVREL_INI_IN_ETC)
  file(WRITE ${CMAKE_BINARY_DIR}/debian-control/conffiles "/etc/kavrel/kavrel.ini\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian-control/conffiles)
endif()
include(CPack)

# cmake --install puts both programs, the simulator and its D2XX library, the shipped data, the udev rule,
# the programs' menu entries with their icons and the manual pages under the prefix; cpack -G DEB makes the
# same tree a Debian package.
install(TARGETS ZdbPPCw Flshw zdbsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A private library, loaded by the path a setting names: a folder of its own below the package's, where the
# package adds no ldconfig call for it.
install(TARGETS zdbsim_d2xx LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/zdbppc/d2xx)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zdbppc
        PATTERN udev EXCLUDE PATTERN applications EXCLUDE PATTERN icons EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/data/udev/60-zdbppc.rules DESTINATION lib/udev/rules.d)
install(FILES ${PROJECT_SOURCE_DIR}/data/applications/zdbppc-debugger.desktop
              ${PROJECT_SOURCE_DIR}/data/applications/zdbppc-programmer.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/icons/zdbppc-debugger.svg ${PROJECT_SOURCE_DIR}/data/icons/zdbppc-programmer.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Manual pages go compressed, without a time stamp, as Debian wants them.
set(zdb_man_pages)
foreach(program ZdbPPCw Flshw zdbsim)
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1.gz)
  add_custom_command(OUTPUT ${page} COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                     COMMAND sh -c "gzip -n -9 -c \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/docs/man/${program}.1 ${page}
                     DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${program}.1 VERBATIM)
  list(APPEND zdb_man_pages ${page})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${zdb_man_pages})
install(FILES ${zdb_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zdbppc)
set(CPACK_PACKAGE_CONTACT "zdbppc maintainers <maintainers@zdbppc.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Source-level debugger and flash programmer for MPC55xx microcontrollers")
# The extended description, below the summary line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "ZdbPPCw loads ELF/DWARF, S-record/MAP, IEEE-695, ImageCraft and binary
images into a PowerPC MPC55xx board over a JTAG cable or a stand-alone
programmer, runs and steps it at source or instruction level and shows its
variables, registers and memory. Flshw programs the board's flash from
scripts, unattended, and ends with an exit code. zdbsim is a simulated board
to try both without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# A native package's changelog and its copyright, where Debian looks for them.
set(zdb_doc ${CMAKE_INSTALL_DATADIR}/doc/zdbppc)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
execute_process(COMMAND gzip -n -9 -c ${PROJECT_BINARY_DIR}/debian/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/debian/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
        DESTINATION ${zdb_doc})
include(CPack)

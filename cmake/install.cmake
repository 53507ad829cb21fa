# cmake --install puts both programs, the simulator and its D2XX library, the shipped data and the udev rule
# under the prefix; cpack -G DEB makes the same tree a Debian package.
install(TARGETS ZdbPPCw Flshw zdbsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS zdbsim_d2xx LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/zdbppc)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zdbppc PATTERN udev EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/data/udev/60-zdbppc.rules DESTINATION lib/udev/rules.d)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zdbppc)
set(CPACK_PACKAGE_CONTACT "zdbppc maintainers <zdbppc@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Source-level debugger and flash programmer for MPC55xx microcontrollers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
include(CPack)

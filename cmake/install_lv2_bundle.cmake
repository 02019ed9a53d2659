# Installs the LV2 bundle where hosts look, decided at install time, when the
# prefix is known: a prefix under $HOME puts it into ~/.lv2, which hosts scan
# with no setting; any other prefix into PREFIX/lib/lv2 (Debian's /usr/lib/lv2
# for the package). The bundle's editor-program names the installed program,
# for its UI. Needs thudly_bundle_files, thudly_modules, thudly_bin_dir and
# thudly_strip, set by the install step before.
set(home "$ENV{HOME}")
if(home AND NOT home STREQUAL "/" AND CMAKE_INSTALL_PREFIX MATCHES "^${home}(/|$)")
  set(lv2_dir "${home}/.lv2")
else()
  set(lv2_dir "${CMAKE_INSTALL_PREFIX}/lib/lv2")
endif()
file(INSTALL ${thudly_bundle_files} DESTINATION "${lv2_dir}/thudly.lv2"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(bundle "$ENV{DESTDIR}${lv2_dir}/thudly.lv2")
message(STATUS "Installing: ${bundle}/editor-program")
file(WRITE "${bundle}/editor-program" "${CMAKE_INSTALL_PREFIX}/${thudly_bin_dir}/thudly\n")
if(CMAKE_INSTALL_DO_STRIP AND thudly_strip)
  foreach(module ${thudly_modules})
    execute_process(COMMAND "${thudly_strip}" --strip-unneeded "${bundle}/${module}")
  endforeach()
endif()

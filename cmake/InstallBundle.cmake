# Installs the LV2 bundle (run by `cmake --install`, with VELMORA_BUNDLE_DIR set by the install
# rules).
#
# The bundle goes into PREFIX/lib/lv2 (/usr/local/lib/lv2, or /usr/lib/lv2 for a package built
# with --prefix /usr), where every host looks for system-wide plugins, except when the
# prefix lies inside the installing user's home folder (such as ~/.local): then it goes into
# ~/.lv2, the folder hosts search for one user's plugins.
set(velmora_lv2_dir "${CMAKE_INSTALL_PREFIX}/lib/lv2")
set(velmora_home "$ENV{HOME}")
if(NOT velmora_home STREQUAL "" AND NOT velmora_home STREQUAL "/")
  get_filename_component(velmora_home "${velmora_home}" REALPATH)
  get_filename_component(velmora_prefix "${CMAKE_INSTALL_PREFIX}" REALPATH)
  string(FIND "${velmora_prefix}/" "${velmora_home}/" velmora_at)
  if(velmora_at EQUAL 0)
    set(velmora_lv2_dir "${velmora_home}/.lv2")
  endif()
endif()
file(INSTALL "${VELMORA_BUNDLE_DIR}" DESTINATION "${velmora_lv2_dir}" USE_SOURCE_PERMISSIONS)

# Install-time half of the application folder's rules, run by `cmake --install` with
# CMAKE_INSTALL_PREFIX and DESTDIR as given there. It writes the marker that makes the prefix
# an application folder (one the update channel may replace whole) and the desktop entry that
# launches the installed executable.
#
# Set by the caller: PINDOR_VERSION, PINDOR_GEN_DIR (a scratch folder), PINDOR_DESKTOP_IN and
# PINDOR_SHARED_PREFIX (from install_prefix_check.cmake, run before anything was installed).

set(_folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
get_filename_component(_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
# One scratch folder per destination, so installs to several folders may run at once.
string(MD5 _key "${_folder}")
set(PINDOR_GEN_DIR "${PINDOR_GEN_DIR}/${_key}")
file(MAKE_DIRECTORY "${PINDOR_GEN_DIR}")

if(PINDOR_SHARED_PREFIX)
  message(STATUS "Pindor: ${_prefix} is shared with other software; installed without "
                 "self-update (install into a folder of its own, such as /opt/pindor)")
else()
  file(WRITE "${PINDOR_GEN_DIR}/.pindor-app" "${PINDOR_VERSION}\n")
  file(INSTALL "${PINDOR_GEN_DIR}/.pindor-app" DESTINATION "${_folder}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

# Exec holds the executable's absolute path, quoted, with the characters that are special
# inside quotes escaped, and backslashes doubled once more for the key file.
set(_exec "${_prefix}/bin/pindor")
string(REPLACE "\\" "\\\\" _exec "${_exec}")
string(REGEX REPLACE "([\"`$])" "\\\\\\1" _exec "${_exec}")
string(REPLACE "\\" "\\\\" _exec "${_exec}")
set(PINDOR_EXEC "\"${_exec}\"")
configure_file("${PINDOR_DESKTOP_IN}" "${PINDOR_GEN_DIR}/com.moravent.pindor.desktop" @ONLY)
file(INSTALL "${PINDOR_GEN_DIR}/com.moravent.pindor.desktop"
     DESTINATION "${_folder}/share/applications"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

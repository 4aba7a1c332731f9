# Runs before anything is installed. An update replaces the application folder whole, so
# only a folder of Pindor's own may carry the marker that lets it: never a system prefix, and
# never a folder that already holds anything else (~/.local, /opt). Sets PINDOR_SHARED_PREFIX.

set(_folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
get_filename_component(_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(PINDOR_SHARED_PREFIX FALSE)
if(_prefix MATCHES "^/(usr(/local)?)?/?$")
  set(PINDOR_SHARED_PREFIX TRUE)
elseif(EXISTS "${_folder}" AND NOT EXISTS "${_folder}/.pindor-app")
  file(GLOB _present LIST_DIRECTORIES true "${_folder}/*" "${_folder}/.*")
  if(_present)
    set(PINDOR_SHARED_PREFIX TRUE)
  endif()
endif()

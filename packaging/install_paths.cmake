# Run by `cmake --install` and CPack: the desktop entries and the manual page name the
# folder Tarnwick's data is installed to, so they are written here, for the prefix of
# this install (`--prefix`), not the one the build was configured with.
# Set by the caller: SOURCE_DIR, DATADIR, MANDIR (relative to the prefix, or absolute),
# PROJECT_VERSION.

function(full_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

full_path(CMAKE_INSTALL_FULL_DATADIR "${DATADIR}")
full_path(mandir "${MANDIR}")
set(TARNWICK_DATA_DIR "${CMAKE_INSTALL_FULL_DATADIR}/tarnwick")

# Writes SOURCE configured into the folder DEST (under DESTDIR) and records it as
# installed; answers the written file's path in OUT.
function(install_configured source dest name out)
  set(file "$ENV{DESTDIR}${dest}/${name}")
  message(STATUS "Installing: ${file}")
  configure_file("${SOURCE_DIR}/${source}" "${file}" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  set(${out} "${file}" PARENT_SCOPE)
endfunction()

install_configured(tarnwick.desktop "${CMAKE_INSTALL_FULL_DATADIR}/applications" tarnwick.desktop
                   entry)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
install_configured(tarnwick-autostart.desktop "${TARNWICK_DATA_DIR}" tarnwick-autostart.desktop
                   autostart)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${autostart}")

install_configured(tarnwick.1.in "${mandir}/man1" tarnwick.1 page)
# -n: no name or time in the header, so one commit gives the same file.
execute_process(COMMAND gzip -9 -n -f "${page}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip could not compress ${page}")
endif()
file(CHMOD "${page}.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${page}.gz")

# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) once the files are staged, before the package is made:
# the package's Depends field, computed by dpkg-shlibdeps from the staged ELF files.
#
# CPack's own computation (CPACK_DEBIAN_PACKAGE_SHLIBDEPS) is not used because it comes with
# ldconfig calls in generated postinst and postrm scripts for any shared object under
# /usr/lib/<folder>, the private folder of the web module included. The program opens that
# module by its full path; no library search finds it, so it needs no ldconfig cache, and the
# package has no maintainer scripts.

find_program(dpkg_shlibdeps dpkg-shlibdeps)
if(NOT dpkg_shlibdeps)
  message(FATAL_ERROR "dpkg-shlibdeps (package dpkg-dev) computes the package's dependencies")
endif()

# The staged ELF files, by their magic number.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
set(elf_files "")
foreach(path IN LISTS staged)
  if(NOT IS_SYMLINK "${path}")
    file(READ "${path}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND elf_files "${path}")
    endif()
  endif()
endforeach()
if(NOT elf_files)
  message(FATAL_ERROR "no ELF file staged under ${CPACK_TEMPORARY_DIRECTORY}")
endif()

# dpkg-shlibdeps reads debian/control of the folder it runs in (an empty one will do) and finds
# the package's root by its DEBIAN folder; both are made for the run and removed before packing.
set(root "${CPACK_TEMPORARY_DIRECTORY}")
file(WRITE "${root}/debian/control" "")
file(MAKE_DIRECTORY "${root}/DEBIAN")
execute_process(COMMAND "${dpkg_shlibdeps}" -O ${elf_files}
  WORKING_DIRECTORY "${root}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE substvars
  ERROR_VARIABLE diagnostics)
file(REMOVE_RECURSE "${root}/debian" "${root}/DEBIAN")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-shlibdeps ${elf_files} ended with ${status}:\n${diagnostics}")
endif()
if(NOT diagnostics STREQUAL "")
  message(STATUS "dpkg-shlibdeps:\n${diagnostics}")
endif()
if(NOT substvars MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "dpkg-shlibdeps gave no dependencies: ${substvars}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
message(STATUS "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")

# Runs during the installation, when the prefix is known. dravik_unit sets its variables.

set(prefix "${CMAKE_INSTALL_PREFIX}/")  # CMake has made the root an empty text.
cmake_path(ABSOLUTE_PATH prefix NORMALIZE)
cmake_path(APPEND prefix bin ${program} OUTPUT_VARIABLE path)
cmake_path(APPEND prefix lib/systemd/system ${program}.service OUTPUT_VARIABLE unit)

if(process_name)
    set(command "\"@${path}\" ${process_name}")
else()
    set(command "\"${path}\"")
endif()

message(STATUS "Installing: $ENV{DESTDIR}${unit}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/unit.service.in $ENV{DESTDIR}${unit}
               @ONLY NO_SOURCE_PERMISSIONS)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${unit})

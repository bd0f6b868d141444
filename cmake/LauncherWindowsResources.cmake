# The Windows metadata of the launcher: its manifest and its version resource, compiled by
# windres in a mingw-w64 build and by rc under MSVC. Elsewhere the function does nothing.

set(LAUNCHER_COMPANY_NAME "landmark-launcher developers" CACHE STRING
    "CompanyName of the Windows version resource: whoever ships the launcher")
set(LAUNCHER_LEGAL_COPYRIGHT "" CACHE STRING
    "LegalCopyright of the Windows version resource; empty: Copyright (C) <year> <company>")
set(LAUNCHER_ICON "" CACHE FILEPATH "An .ico file for the launcher; none when empty")
# What a package names beside the project's version: scripts/package.sh sets both.
set(LAUNCHER_COMMIT "" CACHE STRING
    "The commit the launcher is built from, shown in ProductVersion after a +; none when empty")
set(LAUNCHER_VERSION_LABEL "" CACHE STRING
    "A label after the version in ProductVersion (dirty: a tree with uncommitted changes)")

# launcher_add_windows_resources(target)
# Adds the resources to target, with the version of the current project (parts it lacks are 0).
function(launcher_add_windows_resources target)
  if(NOT WIN32)
    return()
  endif()
  if(NOT CMAKE_RC_COMPILER)
    message(FATAL_ERROR "No resource compiler for the Windows metadata of ${target}")
  endif()

  get_filename_component(resource_dir
                         "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src/launcher/windows" ABSOLUTE)
  set(launcher_manifest "${resource_dir}/landmark-launcher.manifest")
  foreach(part major minor patch)
    string(TOUPPER "${part}" upper)
    set(launcher_version_${part} "${PROJECT_VERSION_${upper}}")
    if(launcher_version_${part} STREQUAL "")
      set(launcher_version_${part} 0)
    endif()
  endforeach()
  set(launcher_version
      "${launcher_version_major}.${launcher_version_minor}.${launcher_version_patch}")
  # As Semantic Versioning writes them: 0.1.0-dirty+1f3080e5a1b2.
  foreach(text LAUNCHER_COMMIT LAUNCHER_VERSION_LABEL)
    if(NOT "${${text}}" MATCHES "^[0-9A-Za-z.-]*$")
      message(FATAL_ERROR "${text} may hold only letters, digits, dots and hyphens: ${${text}}")
    endif()
  endforeach()
  set(launcher_product_version "${launcher_version}")
  if(NOT LAUNCHER_VERSION_LABEL STREQUAL "")
    string(APPEND launcher_product_version "-${LAUNCHER_VERSION_LABEL}")
  endif()
  if(NOT LAUNCHER_COMMIT STREQUAL "")
    string(APPEND launcher_product_version "+${LAUNCHER_COMMIT}")
  endif()

  set(launcher_company_name "${LAUNCHER_COMPANY_NAME}")
  set(launcher_legal_copyright "${LAUNCHER_LEGAL_COPYRIGHT}")
  if(launcher_legal_copyright STREQUAL "")
    # The year of SOURCE_DATE_EPOCH where it is set, so that a rebuild gives the same file.
    string(TIMESTAMP launcher_year "%Y" UTC)
    set(launcher_legal_copyright "Copyright (C) ${launcher_year} ${LAUNCHER_COMPANY_NAME}")
  endif()
  set(launcher_icon_line "")
  if(NOT LAUNCHER_ICON STREQUAL "")
    get_filename_component(launcher_icon "${LAUNCHER_ICON}" ABSOLUTE)
    if(NOT EXISTS "${launcher_icon}")
      message(FATAL_ERROR "LAUNCHER_ICON names no file: ${LAUNCHER_ICON}")
    endif()
    # The first icon group is the one Explorer shows for the file.
    set(launcher_icon_line "1 ICON \"${launcher_icon}\"")
  endif()

  set(rc_file "${CMAKE_CURRENT_BINARY_DIR}/${target}-resources/version.rc")
  configure_file("${resource_dir}/version.rc.in" "${rc_file}" @ONLY)
  target_sources(${target} PRIVATE "${rc_file}")
  # The resource compiler reads the manifest by name, not through #include, so no dependency
  # scanner sees it.
  set_property(SOURCE "${rc_file}" TARGET_DIRECTORY ${target} APPEND PROPERTY
               OBJECT_DEPENDS "${launcher_manifest}" ${launcher_icon})

  if(MSVC)
    # The manifest is among the resources; one that the linker made as well would be a second.
    target_link_options(${target} PRIVATE /MANIFEST:NO)
  endif()
endfunction()

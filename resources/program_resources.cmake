# The program's own resources beside its string table and pictures: menu 101 and the About box (dialog
# 101) in four languages, icon 101 drawn at build time, the version resource 1 with the project's version,
# and the manifest (administrator rights, Common Controls 6). parcelry_add_program_resources(target)
# compiles them into the target's resources.
set(PARCELRY_PROGRAM_RESOURCES_DIR "${CMAKE_CURRENT_LIST_DIR}")

function(parcelry_add_program_resources target)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_program_resources")
  set(tweak "${PROJECT_VERSION_TWEAK}")
  if(tweak STREQUAL "")
    set(tweak 0)
  endif()
  set(PARCELRY_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${tweak}")
  set(PARCELRY_VERSION_DOTTED "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${tweak}")
  configure_file("${PARCELRY_PROGRAM_RESOURCES_DIR}/version.rc.in" "${dir}/version.rc" @ONLY)
  configure_file("${PARCELRY_PROGRAM_RESOURCES_DIR}/parcelry.manifest" "${dir}/parcelry.manifest" @ONLY)
  add_custom_command(OUTPUT "${dir}/program.ico"
    COMMAND python3 "${PARCELRY_PROGRAM_RESOURCES_DIR}/draw_program_icon.py" "${dir}/program.ico"
    DEPENDS "${PARCELRY_PROGRAM_RESOURCES_DIR}/draw_program_icon.py"
            "${PARCELRY_PROGRAM_RESOURCES_DIR}/draw_package_picture.py")
  file(CONFIGURE OUTPUT "${dir}/icon_manifest.rc" CONTENT
    "101 ICON \"${dir}/program.ico\"\n1 24 \"${dir}/parcelry.manifest\"\n")
  set_source_files_properties("${dir}/icon_manifest.rc" PROPERTIES
    OBJECT_DEPENDS "${dir}/program.ico;${dir}/parcelry.manifest")
  target_sources(${target} PRIVATE "${dir}/icon_manifest.rc" "${dir}/version.rc"
    "${PARCELRY_PROGRAM_RESOURCES_DIR}/menu_about.rc")
endfunction()

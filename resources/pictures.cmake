# The program's pictures, drawn at build time by the scripts beside this file: the default package
# picture (PNG resource 500). parcelry_add_pictures(target) compiles them into the target's resources.
set(PARCELRY_RESOURCES_DIR "${CMAKE_CURRENT_LIST_DIR}")

function(parcelry_add_pictures target)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_pictures")
  add_custom_command(OUTPUT "${dir}/package_picture.png"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}"
    COMMAND python3 "${PARCELRY_RESOURCES_DIR}/draw_package_picture.py" "${dir}/package_picture.png"
    DEPENDS "${PARCELRY_RESOURCES_DIR}/draw_package_picture.py")
  file(CONFIGURE OUTPUT "${dir}/pictures.rc" CONTENT "500 RCDATA \"${dir}/package_picture.png\"\n")
  set_source_files_properties("${dir}/pictures.rc" PROPERTIES OBJECT_DEPENDS "${dir}/package_picture.png")
  target_sources(${target} PRIVATE "${dir}/pictures.rc")
endfunction()

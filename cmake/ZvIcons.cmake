# zv_render_icons(TARGET SVG): renders the program icon SVG into the hicolor sizes (PNG, with
# rsvg-convert) in the build folder, builds them into TARGET as resources (":/zv3840/icons/
# NxN.png", the window's icon) and records where they are in the global property ZV_ICON_DIR
# (icons/hicolor/NxN/apps/zv3840.png there), for installing.
set(ZV_ICON_SIZES 16 22 24 32 48 64 128 256)

function(zv_render_icons target svg)
    find_program(ZV_RSVG_CONVERT rsvg-convert REQUIRED)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
    set(pngs)
    foreach(size IN LISTS ZV_ICON_SIZES)
        set(png ${dir}/hicolor/${size}x${size}/apps/zv3840.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/hicolor/${size}x${size}/apps
            COMMAND ${ZV_RSVG_CONVERT} --width=${size} --height=${size} --format=png
                    --output=${png} ${svg}
            DEPENDS ${svg}
            COMMENT "Rendering the ${size}x${size} icon"
            VERBATIM)
        list(APPEND pngs ${png})
        set_source_files_properties(${png} PROPERTIES QT_RESOURCE_ALIAS icons/${size}x${size}.png)
    endforeach()
    qt_add_resources(${target} zv3840_icons PREFIX /zv3840 FILES ${pngs})
    set_property(GLOBAL PROPERTY ZV_ICON_DIR ${dir})
endfunction()

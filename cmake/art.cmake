# The art: every SVG file the manifest names is rendered by librsvg's rsvg-convert (a host tool,
# also on a cross build) into PNG files at each density the screens need, 1x and 2x the sprite's
# size in units. A file is rendered again only when it or the manifest changes; a new sprite
# configures again, so the list follows the manifest.
find_program(TINTARO_RSVG_CONVERT rsvg-convert REQUIRED)
set(art_manifest ${TINTARO_ASSET_DIR}/art/sprites.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${art_manifest})
file(READ ${art_manifest} manifest_text)
string(JSON sprite_count ERROR_VARIABLE manifest_error LENGTH "${manifest_text}" sprites)
if(manifest_error)
  message(FATAL_ERROR "${art_manifest}: ${manifest_error}")
endif()
set(art_pngs "")
if(sprite_count GREATER 0)
  math(EXPR last_sprite "${sprite_count} - 1")
  foreach(i RANGE ${last_sprite})
    foreach(key name file)
      string(JSON ${key} ERROR_VARIABLE manifest_error GET "${manifest_text}" sprites ${i} ${key})
      if(manifest_error)
        message(FATAL_ERROR "${art_manifest}: sprite #${i}: ${manifest_error}")
      endif()
    endforeach()
    foreach(axis 0 1)
      string(JSON side_${axis} ERROR_VARIABLE manifest_error GET "${manifest_text}" sprites ${i}
        size ${axis})
      if(manifest_error OR NOT side_${axis} MATCHES "^[1-9][0-9]*$")
        message(FATAL_ERROR "${art_manifest}: sprite '${name}': size must be two whole numbers")
      endif()
    endforeach()
    # The name is where its PNG files go (folders allowed), so it is kept plain.
    if(NOT name MATCHES "^[A-Za-z0-9_-]+(/[A-Za-z0-9_-]+)*$")
      message(FATAL_ERROR "${art_manifest}: sprite '${name}': a name is letters, digits, '_', "
        "'-' and '/' between them")
    endif()
    set(svg ${TINTARO_ASSET_DIR}/art/${file})
    if(NOT EXISTS ${svg})
      message(FATAL_ERROR "${art_manifest}: sprite '${name}': no file ${svg}")
    endif()
    foreach(density 1 2)
      math(EXPR w "${side_0} * ${density}")
      math(EXPR h "${side_1} * ${density}")
      set(png ${TINTARO_ART_DIR}/${density}x/${name}.png)
      get_filename_component(png_dir ${png} DIRECTORY)
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${png_dir}
        COMMAND ${TINTARO_RSVG_CONVERT} --width ${w} --height ${h} --output ${png} ${svg}
        DEPENDS ${svg} ${art_manifest}
        COMMENT "Rendering ${name} at ${density}x"
        VERBATIM)
      list(APPEND art_pngs ${png})
    endforeach()
  endforeach()
endif()
add_custom_target(tintaro_art ALL DEPENDS ${art_pngs})

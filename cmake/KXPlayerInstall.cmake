# The component as a package: `cmake --install` puts the static libraries
# (and the image bundle's small shared locator), the headers (written from the tree's root, as inside it), the image bundle,
# a CMake package and a pkg-config file under the prefix.
#
#   find_package(KXPlayer CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE KXPlayer::player KXPlayer::backend)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Lowest layer last, as a static link line wants them.
set(KX_PACKAGE_LIBRARIES
  kx_view kx_controls kx_widgets kx_resources kx_core kx_engine_view kx_engine_default kx_engine_ffmpeg kx_engine_api
  kx_backend kx_services kx_render kx_ui kx_av kx_foundation)
set(kx_installed "")
foreach(lib IN LISTS KX_PACKAGE_LIBRARIES)
  if(TARGET ${lib})
    list(APPEND kx_installed ${lib})
  endif()
endforeach()

# Every include is written from the root; installed, the root is include/kxplayer.
target_include_directories(kx_foundation PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/kxplayer>)
# The headers are C++20: a host's own sources that include them are too.
target_compile_features(kx_foundation PUBLIC cxx_std_20)

# KXPlayer::player is the player with everything it shows, the FFmpeg engine
# as its default; the window and the headless screen come separately as
# KXPlayer::backend.
add_library(kx_player INTERFACE)
foreach(lib IN LISTS kx_installed)
  if(lib STREQUAL "kx_engine_default")
    # The export does not rename a target inside LINK_LIBRARY: name it twice.
    target_link_libraries(kx_player INTERFACE "$<BUILD_INTERFACE:${KX_DEFAULT_ENGINE}>"
      "$<INSTALL_INTERFACE:$<LINK_LIBRARY:WHOLE_ARCHIVE,KXPlayer::kx_engine_default>>")
  elseif(NOT lib STREQUAL "kx_backend")
    target_link_libraries(kx_player INTERFACE ${lib})
  endif()
endforeach()
set_target_properties(kx_player PROPERTIES EXPORT_NAME player)
set_target_properties(kx_backend PROPERTIES EXPORT_NAME backend)

install(TARGETS ${kx_installed} kx_player EXPORT KXPlayerTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT KXPlayerTargets NAMESPACE KXPlayer:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KXPlayer)

foreach(folder platform engine/api engine/view core widgets controls view)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${folder})
    get_filename_component(parent ${folder} DIRECTORY)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}
      DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kxplayer/${parent}
      FILES_MATCHING PATTERN "*.h")
  endif()
endforeach()

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KXPlayerConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KXPlayerConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KXPlayer)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KXPlayerConfigVersion.cmake
  VERSION 0.1.0 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KXPlayerConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/KXPlayerConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KXPlayer)

# The .pc file finds its prefix from where it lies, so --prefix at install time holds.
file(RELATIVE_PATH KX_PC_PREFIX "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
# The default engine is linked whole, first (see KX_DEFAULT_ENGINE).
set(kx_pc_rest ${kx_installed})
# kx_av is headers only: no archive to name.
list(REMOVE_ITEM kx_pc_rest kx_engine_default kx_av)
list(JOIN kx_pc_rest " -l" kx_link_line)
# The image bundle's locator is the one shared library: the program finds it
# where it was installed.
set(KX_PC_LIBS "-Wl,--whole-archive -lkx_engine_default -Wl,--no-whole-archive -l${kx_link_line} -Wl,-rpath,\${libdir}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/kxplayer.pc.in ${CMAKE_CURRENT_BINARY_DIR}/kxplayer.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kxplayer.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

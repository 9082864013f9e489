# The installed package: the engine layer's libraries and the plug-ins with their public
# headers, and a CMake package, so that a game's own host builds with
#   find_package(KovoOnline REQUIRED)
#   target_link_libraries(MyHost PRIVATE Kovo::OnlineSubsystemKovo)
# The imported targets carry C++20, their include folders and their dependencies.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KOVO_INSTALL_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/Kovo)
set(KOVO_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/KovoOnline)

# kovo_install_library(Target PublicDir): the library into lib/, all of them in one folder, so
# that the module manager finds the plug-ins beside Core and each library finds the others;
# the headers of PublicDir under include/Kovo/<Target>/, which is the target's include folder
# once installed.
function(kovo_install_library target public_dir)
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${KOVO_INSTALL_INCLUDE_DIR}/${target}>)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} EXPORT KovoOnlineTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY ${public_dir}/ DESTINATION ${KOVO_INSTALL_INCLUDE_DIR}/${target}
    FILES_MATCHING PATTERN "*.h" PATTERN "*.inl")
endfunction()

# The package files; called once every library is declared.
function(kovo_install_package)
  if(NOT TARGET Core)
    return()
  endif()
  # What the whole build is compiled with and its headers read, consumers get too.
  if(KOVO_SHIPPING)
    target_compile_definitions(Core INTERFACE $<INSTALL_INTERFACE:KOVO_BUILD_SHIPPING=1>)
  else()
    target_compile_definitions(Core INTERFACE $<INSTALL_INTERFACE:KOVO_BUILD_SHIPPING=0>)
  endif()
  # Sanitized libraries need the sanitizer runtimes in the program that loads them.
  if(KOVO_SANITIZE)
    target_link_options(Core INTERFACE $<INSTALL_INTERFACE:-fsanitize=address,undefined>)
  endif()
  install(EXPORT KovoOnlineTargets NAMESPACE Kovo:: FILE KovoOnlineTargets.cmake DESTINATION ${KOVO_INSTALL_CMAKE_DIR})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KovoOnlineConfig.cmake.in
    ${PROJECT_BINARY_DIR}/KovoOnlineConfig.cmake INSTALL_DESTINATION ${KOVO_INSTALL_CMAKE_DIR})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/KovoOnlineConfigVersion.cmake COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/KovoOnlineConfig.cmake ${PROJECT_BINARY_DIR}/KovoOnlineConfigVersion.cmake
    DESTINATION ${KOVO_INSTALL_CMAKE_DIR})
endfunction()

# kovo_module(Name [NO_INSTALL] [DEPS lib...] [PRIVATE_DEPS lib...] [TEST_DEPS lib...] [DEFINES def...])
# A shared library from Private/*.cpp with Public/ as its interface include folder, and,
# when Tests/*.cpp exist, a test program <Name>Tests registered with CTest. Unless NO_INSTALL,
# the library and its public headers are part of the installed package.
function(kovo_module name)
  cmake_parse_arguments(M "NO_INSTALL" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;DEFINES" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Private/*.cpp)
  add_library(${name} SHARED ${srcs})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/Public>
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Private)
  target_compile_features(${name} PUBLIC cxx_std_20)
  target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  if(M_DEFINES)
    target_compile_definitions(${name} PRIVATE ${M_DEFINES})
  endif()
  if(NOT M_NO_INSTALL)
    kovo_install_library(${name} ${CMAKE_CURRENT_SOURCE_DIR}/Public)
  endif()
  kovo_module_tests(${name} ${name} ${M_TEST_DEPS})
endfunction()

# kovo_module_tests(TestedTarget Name deps...): Tests/*.cpp into <Name>Tests, run by CTest.
function(kovo_module_tests target name)
  if(NOT KOVO_BUILD_TESTS)
    return()
  endif()
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Tests/*.cpp)
  if(NOT tests)
    return()
  endif()
  set(exe ${name}Tests)
  add_executable(${exe} ${tests})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Private ${CMAKE_CURRENT_SOURCE_DIR}/Tests)
  # Test programs that use the shared fixtures pass KovoTesting and KovoTestingMain (a main that
  # sets the engine up) in TEST_DEPS; the others get GoogleTest's own main.
  set(main GTest::gtest_main)
  if("KovoTestingMain" IN_LIST ARGN)
    set(main "")
  endif()
  target_link_libraries(${exe} PRIVATE ${target} ${ARGN} ${main} GTest::gmock)
  add_test(NAME ${exe} COMMAND ${exe} --gtest_brief=1)
  set_tests_properties(${exe} PROPERTIES TIMEOUT 900)
endfunction()

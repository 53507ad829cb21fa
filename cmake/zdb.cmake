# Libraries take every .cpp of their folder (not forms/), so adding a file needs no CMake edit.
# Each library sees only its own folder and those of the libraries it builds on (linked into an include
# root of its own), so an include that runs upward does not compile.
function(zdb_library name folder)
  set(folders ${folder})
  foreach(dep ${ARGN})
    if(TARGET ${dep})
      get_target_property(dep_folders ${dep} ZDB_FOLDERS)
      if(dep_folders)
        list(APPEND folders ${dep_folders})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${root})
  foreach(f ${folders})
    if(NOT IS_SYMLINK ${root}/${f})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${f} ${root}/${f} SYMBOLIC)
    endif()
  endforeach()

  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PRIVATE ${root})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
  set_target_properties(${name} PROPERTIES ZDB_FOLDERS "${folders}")
endfunction()

# AUTOMOC in an existing build folder does not notice a header that a re-glob added; an autogen folder
# named after the source list makes moc run afresh whenever the list changes.
function(zdb_fresh_autogen target srcs)
  string(MD5 h "${srcs}")
  string(SUBSTRING ${h} 0 8 h)
  set_target_properties(${target} PROPERTIES AUTOGEN_BUILD_DIR ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen_${h})
endfunction()

# The Qt form classes of every subsystem live in <subsystem>/forms/. The platform's own Qt layer is a
# library of its own, so a program links only the forms it uses.
function(zdb_forms_library)
  file(GLOB psrcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/forms/*.cpp ${PROJECT_SOURCE_DIR}/platform/forms/*.h
       ${PROJECT_SOURCE_DIR}/platform/qt/*.cpp)
  add_library(zdb_platform_forms STATIC ${psrcs})
  set_target_properties(zdb_platform_forms PROPERTIES AUTOMOC ON)
  zdb_fresh_autogen(zdb_platform_forms "${psrcs}")
  target_include_directories(zdb_platform_forms PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(zdb_platform_forms PUBLIC zdb_platform Qt6::Widgets)

  # The programmer's own forms: Flshw links them without the debugger's.
  file(GLOB gsrcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/programmer/forms/*.cpp ${PROJECT_SOURCE_DIR}/programmer/forms/*.h)
  add_library(zdb_programmer_forms STATIC ${gsrcs})
  set_target_properties(zdb_programmer_forms PROPERTIES AUTOMOC ON)
  zdb_fresh_autogen(zdb_programmer_forms "${gsrcs}")
  target_include_directories(zdb_programmer_forms PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(zdb_programmer_forms PUBLIC zdb_platform_forms zdb_programmer Qt6::Widgets)

  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/*/forms/*.cpp ${PROJECT_SOURCE_DIR}/*/forms/*.h)
  list(FILTER srcs EXCLUDE REGEX "/(platform|programmer)/forms/")
  add_library(zdb_forms STATIC ${srcs})
  set_target_properties(zdb_forms PROPERTIES AUTOMOC ON)
  zdb_fresh_autogen(zdb_forms "${srcs}")
  target_include_directories(zdb_forms PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(zdb_forms PUBLIC zdb_platform_forms zdb_programmer_forms zdb_windows zdb_programmer zdb_readers Qt6::Widgets)
endfunction()

# One test executable per folder: tests/<folder>/*.cpp -> <folder>_tests.
# Suites named Oracle*, E2E* and Gui* carry those labels; every other suite is `unit`.
function(zdb_tests folder)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(exe ${folder}_tests)
  add_executable(${exe} ${srcs})
  set_target_properties(${exe} PROPERTIES AUTOMOC ON)
  zdb_fresh_autogen(${exe} "${srcs}")
  target_link_libraries(${exe} PRIVATE zdb_test_main zdb_forms zdb_sim GTest::gtest GTest::gmock ${ARGN})
  target_compile_definitions(${exe} PRIVATE
    ZDB_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZDB_BINARY_DIR="${PROJECT_BINARY_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${exe} TEST_FILTER "Oracle*.*:*/Oracle*.*" PROPERTIES LABELS oracle
                       DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(${exe} TEST_FILTER "E2E*.*:*/E2E*.*" PROPERTIES LABELS e2e
                       DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(${exe} TEST_FILTER "Gui*.*:*/Gui*.*" PROPERTIES LABELS gui
                       DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(${exe} TEST_FILTER "-Oracle*.*:*/Oracle*.*:E2E*.*:*/E2E*.*:Gui*.*:*/Gui*.*"
                       PROPERTIES LABELS unit DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()

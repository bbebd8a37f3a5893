# Small helpers shared by every area.

# corv_add_areas(dir...): add_subdirectory for each folder below the given roots that holds
# a CMakeLists.txt (roots themselves included), in a stable order.
function(corv_add_areas)
  foreach(root IN LISTS ARGN)
    file(GLOB_RECURSE lists LIST_DIRECTORIES false RELATIVE ${CMAKE_SOURCE_DIR}
         CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${root}/CMakeLists.txt
         ${CMAKE_SOURCE_DIR}/${root}/*/CMakeLists.txt)
    list(SORT lists)
    foreach(f IN LISTS lists)
      get_filename_component(dir ${f} DIRECTORY)
      add_subdirectory(${dir})
    endforeach()
  endforeach()
endfunction()

# corv_add_library(name [PUBLIC lib...] [PRIVATE lib...]): a static library of every
# .cpp/.h/.qrc/.ui in the current folder (not below it). PUBLIC: what its headers include;
# PRIVATE: what only its sources use. LIBS is an older spelling of PUBLIC.
function(corv_add_library name)
  cmake_parse_arguments(A "" "" "LIBS;PUBLIC;PRIVATE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc ${CMAKE_CURRENT_SOURCE_DIR}/*.ui)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS} ${A_PUBLIC} PRIVATE ${A_PRIVATE})
endfunction()

# corv_add_test(name SOURCES src... LIBS lib... [ENV VAR=value...] [TIMEOUT s] [SERIAL]):
# one Qt Test program, run offscreen in Brazilian Portuguese.
function(corv_add_test name)
  cmake_parse_arguments(A "SERIAL" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${A_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    CORV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" CORV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(CORV_SANITIZE)
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * 3") # the sanitizers slow everything down
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=pt_BR.UTF-8;LC_ALL=pt_BR.UTF-8;TZ=America/Sao_Paulo;FIREBIRD_LOCK=/tmp/firebird;${A_ENV}")
  if(A_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# corv_file_version(target version [NEXT]): the four-part version (missing parts 0; NEXT adds one
# to the last) compiled into the target's copy of platform/os/fileversion.cpp.
function(corv_file_version target version)
  cmake_parse_arguments(A "NEXT" "" "" ${ARGN})
  if(NOT version)
    set(version "1.0.0.0")
  endif()
  string(REPLACE "." ";" parts "${version}")
  list(APPEND parts 0 0 0 0)
  list(GET parts 0 v1)
  list(GET parts 1 v2)
  list(GET parts 2 v3)
  list(GET parts 3 v4)
  if(A_NEXT)
    math(EXPR v4 "${v4} + 1")
  endif()
  target_compile_definitions(${target} PRIVATE CORV_VERSION_MAJOR=${v1} CORV_VERSION_MINOR=${v2}
                             CORV_VERSION_RELEASE=${v3} CORV_VERSION_BUILD=${v4})
endfunction()

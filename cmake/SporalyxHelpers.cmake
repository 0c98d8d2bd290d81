# sporalyx_add_library(<module> [SOURCES...]) and sporalyx_add_test(<module>), shared warnings and sanitizers.

function(sporalyx_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(SPORALYX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(SPORALYX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(SPORALYX_TSAN)
  if(SPORALYX_SANITIZE)
    message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# libFuzzer's coverage hooks with ASan and UBSan on every library; the fuzz programs add
# -fsanitize=fuzzer when they link (tests/fuzz). Needs clang.
if(SPORALYX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SPORALYX_FUZZ needs clang (the fuzz preset uses clang++-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# A module library: every .cpp below src/<module> (sub folders included) unless a list is given.
# Sub folders that a module builds separately are left out with EXCLUDE <dir>.
function(sporalyx_add_library module)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
         "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    foreach(dir IN LISTS ARG_EXCLUDE)
      list(FILTER sources EXCLUDE REGEX "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
    endforeach()
  endif()
  list(FILTER sources INCLUDE REGEX "\\.(cpp|h)$")
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(NOT cpp)
    # A module without sources yet is a header-only placeholder so that dependents still link.
    add_library(sporalyx_${module} INTERFACE)
    add_library(sporalyx::${module} ALIAS sporalyx_${module})
    target_include_directories(sporalyx_${module} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    set(SPORALYX_MODULE_IS_INTERFACE ON PARENT_SCOPE)
    return()
  endif()
  set(SPORALYX_MODULE_IS_INTERFACE OFF PARENT_SCOPE)
  add_library(sporalyx_${module} STATIC ${sources})
  add_library(sporalyx::${module} ALIAS sporalyx_${module})
  target_include_directories(sporalyx_${module} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  sporalyx_set_warnings(sporalyx_${module})
endfunction()

# sporalyx_link(<module> PUBLIC|PRIVATE <dependency>... [PUBLIC|PRIVATE <dependency>...]): links a module
# to its dependencies, PUBLIC for those whose headers the module's own headers include and PRIVATE for
# the rest, whether or not it has sources yet (a module without sources passes them all on).
function(sporalyx_link module)
  list(GET ARGN 0 first)
  if(NOT first STREQUAL "PUBLIC" AND NOT first STREQUAL "PRIVATE")
    message(FATAL_ERROR "sporalyx_link(${module} ...) needs PUBLIC or PRIVATE before its dependencies")
  endif()
  if(SPORALYX_MODULE_IS_INTERFACE)
    set(dependencies ${ARGN})
    list(REMOVE_ITEM dependencies PUBLIC PRIVATE)
    target_link_libraries(sporalyx_${module} INTERFACE ${dependencies})
  else()
    target_link_libraries(sporalyx_${module} ${ARGN})
  endif()
endfunction()

# A GoogleTest program per module: every .cpp of tests/<module>, with a main that creates the Qt
# application object (MAIN core_main or gui_main from tests/common).
function(sporalyx_add_test module)
  cmake_parse_arguments(ARG "" "MAIN" "LIBS" ${ARGN})
  if(NOT ARG_MAIN)
    set(ARG_MAIN core_main)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  if(NOT sources)
    return()
  endif()
  set(target sporalyx_${module}_test)
  add_executable(${target} ${sources} "${PROJECT_SOURCE_DIR}/tests/common/${ARG_MAIN}.cpp")
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(ARG_MAIN STREQUAL "gui_main")
    target_link_libraries(${target} PRIVATE Qt6::Gui)
  else()
    target_link_libraries(${target} PRIVATE Qt6::Core)
  endif()
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests/common")
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  sporalyx_set_warnings(${target})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  gtest_discover_tests(${target}
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/tests"
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()

# Shared build conventions: warnings, sanitizers, one static library per folder,
# one GoogleTest executable per folder built from its *_test.cpp files.

set(PROJECT_WARNINGS -Wall -Wextra)

# Compressed debug sections: every test program links the libraries whole, and
# uncompressed debug information made a full build too big for the disk.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-gz PROJECT_HAS_GZ)
if(PROJECT_HAS_GZ)
  add_compile_options(-gz)
  add_link_options(-gz)
endif()

if(PROJECT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Position-dependent programs: the sanitizers' per-file metadata otherwise
  # needs millions of load-time relocations, a third of each test program.
  add_link_options(-no-pie)
endif()
if(PROJECT_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Sanitizer builds make the project libraries shared objects: every test program
# links its libraries whole, and the sanitizers' per-file data repeated in each
# of some eight hundred programs did not fit the disk. A shared library is
# loaded whole, so class registrations stay without whole-archive linking.
if(PROJECT_SANITIZE OR PROJECT_TSAN)
  set(project_shared_default ON)
else()
  set(project_shared_default OFF)
endif()
option(PROJECT_SHARED_LIBS "Build the project libraries as shared objects" ${project_shared_default})
if(PROJECT_SHARED_LIBS)
  # Every library named on the command line is kept, referenced or not.
  add_link_options(LINKER:--no-as-needed)
endif()

# Every test executable labelled "threads": the ThreadSanitizer run builds only these.
add_custom_target(threads_tests)

# project_library(<name> [STATIC] [DEPS <targets...>] [EXCLUDE <files...>])
# Builds every .cpp of the current folder (not its subfolders) except *_test.cpp and *_fuzz.cpp into
# a static library (shared with PROJECT_SHARED_LIBS, unless STATIC: a library that
# carries a static third-party one such as the test framework stays static, so
# that a program never holds two copies of it). Headers are included from the repository root, as
# "platform/foundation/Value.h".
function(project_library name)
  cmake_parse_arguments(ARG "STATIC" "" "DEPS;EXCLUDE;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "_(test|fuzz|bench)\\.cpp$")
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${ex}$")
  endforeach()
  list(APPEND srcs ${ARG_SOURCES})
  if(NOT srcs)
    # Headers only (or not written yet): an interface library keeps dependents linking.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    if(ARG_DEPS)
      target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
    return()
  endif()
  if(PROJECT_SHARED_LIBS AND NOT ARG_STATIC)
    add_library(${name} SHARED ${srcs})
  else()
    add_library(${name} STATIC ${srcs})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${PROJECT_WARNINGS})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY PROJECT_LIBRARIES ${name})
endfunction()

# project_whole_closure(<out-var> <targets...>): the project libraries among the
# targets and everything they link, each once. These are the
# libraries whose classes a program may look up by name; the fake servers
# (sandbox) register none and stay out.
function(project_whole_closure out)
  get_property(ours GLOBAL PROPERTY PROJECT_LIBRARIES)
  set(seen)
  set(pending ${ARGN})
  while(pending)
    list(POP_FRONT pending item)
    if(NOT TARGET ${item} OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(type ${item} TYPE)
    if(type MATCHES "^(STATIC|SHARED|INTERFACE)_LIBRARY$")
      get_target_property(deps ${item} INTERFACE_LINK_LIBRARIES)
      if(deps)
        list(APPEND pending ${deps})
      endif()
    endif()
  endwhile()
  set(result)
  foreach(item ${seen})
    if(item IN_LIST ours AND NOT item STREQUAL "sandbox")
      list(APPEND result ${item})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# project_tests(<prefix> DEPS <targets...> [WHOLE <libs...>] [OWN_MAIN] [LABELS <labels...>])
# One GoogleTest executable per *_test.cpp file of the current folder (so that a
# broken test file never stops the others from building), registered with CTest
# test by test so that ctest runs them in parallel. Every project library among
# DEPS and below them is linked whole, as are the WHOLE libraries, so that
# classes registered by name are present even when nothing refers to them.
# OWN_MAIN: the test files (or a DEPS library) provide main().
function(project_tests prefix)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "DEPS;WHOLE;LABELS" ${ARGN})
  project_whole_closure(whole ${ARG_DEPS} ${ARG_WHOLE})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(programs)
  foreach(src ${srcs})
    get_filename_component(stem ${src} NAME_WE)
    set(name ${prefix}_${stem})
    add_executable(${name} ${src})
    target_compile_options(${name} PRIVATE ${PROJECT_WARNINGS})
    # Whole libraries first: a library already searched normally would be
    # included twice.
    project_link_whole(${name} ${whole})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
    if(NOT ARG_OWN_MAIN)
      target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    if("threads" IN_LIST ARG_LABELS)
      add_dependencies(threads_tests ${name})
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 120)
    list(APPEND programs ${name})
  endforeach()
  # Labels are set once the tests are discovered: the discovery script
  # flattens its properties, so a list of labels would become stray
  # property names.
  if(ARG_LABELS AND programs)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${prefix}_labels.cmake)
    file(WRITE ${script} "")
    foreach(name ${programs})
      file(APPEND ${script}
           "foreach(t IN LISTS ${name}_TESTS)\n"
           "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${ARG_LABELS}\")\n"
           "endforeach()\n")
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()

# Third-party libraries, found once for every folder.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
find_package(simdjson REQUIRED)
find_package(EXPAT REQUIRED)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo pangoft2 fontconfig)
find_library(MBEDTLS_LIB mbedtls REQUIRED)
find_library(MBEDX509_LIB mbedx509 REQUIRED)
find_library(MBEDCRYPTO_LIB mbedcrypto REQUIRED)
add_library(project_mbedtls INTERFACE)
target_link_libraries(project_mbedtls INTERFACE ${MBEDTLS_LIB} ${MBEDX509_LIB} ${MBEDCRYPTO_LIB})

if(PROJECT_FUZZ)
  # An undefined-behaviour report stops the run like a crash, so it is found and kept.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# project_all_libraries(<out-var>): every project library defined so far
# (platform folders, the fake servers, the subsystems), in definition order.
# The application links all of them whole but the test-only ones, so that a
# subsystem's classes join it as soon as the subsystem has a library.
function(project_all_libraries out)
  get_property(libs GLOBAL PROPERTY PROJECT_LIBRARIES)
  set(${out} ${libs} PARENT_SCOPE)
endfunction()

# project_link_whole(<target> <libs...>): links the libraries whole (every
# object file, so that static class registrations are kept) and also normally,
# so that their own dependencies follow. CMake's WHOLE_ARCHIVE feature refuses
# a library that also arrives transitively, hence the raw linker flags. Call
# it before linking the libraries any other way.
function(project_link_whole target)
  foreach(lib ${ARGN})
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      target_link_libraries(${target} PRIVATE
        "-Wl,--whole-archive" "$<TARGET_FILE:${lib}>" "-Wl,--no-whole-archive")
    endif()
    target_link_libraries(${target} PRIVATE ${lib})
  endforeach()
endfunction()

# Shared build conventions: warnings, sanitizers, one static library per folder,
# one GoogleTest program per folder built from its *_test.cpp files.

set(PROJECT_WARNINGS -Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # A stored property's accessors come from a macro, which cannot say that the
  # getter overrides a protocol's (an app delegate's window).
  list(APPEND PROJECT_WARNINGS -Wno-inconsistent-missing-override)
endif()

# Debug information: line tables (-g1) give backtraces and sanitizer reports
# their files and lines at two thirds of full debug information's compile time
# and a fraction of its size; -DPROJECT_DEBUG_INFO=-g gives a debugger the
# variables too.
set(PROJECT_DEBUG_INFO "-g1" CACHE STRING "Debug information of the project's code (-g1 or -g)")
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 ${PROJECT_DEBUG_INFO} -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 ${PROJECT_DEBUG_INFO} -DNDEBUG")
set(CMAKE_C_FLAGS_DEBUG "-O0 ${PROJECT_DEBUG_INFO}")
set(CMAKE_CXX_FLAGS_DEBUG "-O0 ${PROJECT_DEBUG_INFO}")
# Test programs are assertions and calls: unoptimised, a UI test folder's batch
# compiles in about 40 % less time than at -O1 and its tests run as fast (the
# time is in the libraries they test, which keep the build's own level).
set(PROJECT_TEST_OPTIMIZATION -O0)

# Debug sections stay uncompressed: compressed, the linker spent most of a
# plain test program's link inflating its inputs and deflating its output
# (1.8 s against 0.65 s for the biggest), and a build from a filled compiler
# cache is mostly links. The line tables are small; CI removes each build
# folder before the next.

# Paths in debug information and in __FILE__ (the test framework's failure
# lines, assertions) relative to the checkout, so that every clone and worktree
# compiles to the same object files and shares the compiler cache, and a
# failure names the file as it lies in any checkout ("platform/ui/UIView.cpp"),
# not the path of the clone that first compiled it (the cache keeps __FILE__
# as that compile wrote it). A batch's included files get a map of their own
# (project_batch_sources).
add_compile_options(-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=. -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

# lld links the big test programs in about a third of the default linker's time.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld PROJECT_HAS_LLD)
if(PROJECT_HAS_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(PROJECT_SANITIZE)
  # Without the null, alignment and object-size checks: the compiler registers
  # each such check site's record as a global, about 80 % of the globals every
  # test process registered at its start. The address sanitizer reports a null
  # dereference and an access outside an object itself (and more precisely);
  # misaligned access goes unreported here.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=null,alignment,object-size -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Position-dependent programs over static libraries: the sanitizers' per-file
  # metadata is otherwise millions of load-time relocations, paid again by every
  # test process (one per test) before its first line runs.
  add_link_options(-no-pie)
endif()
# Build-time tools (the image generators) run under the same sanitizers, with
# the suppressions the tests have: the font libraries' process-wide caches are
# kept until exit, and their own threads are outside our code.
set(PROJECT_TOOL_RUN ${CMAKE_COMMAND} -E env
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0"
    "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/tsan.supp")
if(PROJECT_TSAN)
  # -O1: the sanitizer's own advice, and a third less compile time than -O2.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=thread)
endif()

# The thread-sanitizer build makes the project libraries shared objects: each
# library's instrumented code then exists once, not once per program. A shared
# library is loaded whole, so class registrations stay without whole-archive
# linking. The address-sanitizer build stays static: its shared objects' load-time
# relocations cost each test process more than a second of CPU, about 40 CPU-minutes
# over the suite, far more than the bigger programs take to link.
if(PROJECT_TSAN)
  set(project_shared_default ON)
else()
  set(project_shared_default OFF)
endif()
option(PROJECT_SHARED_LIBS "Build the project libraries as shared objects" ${project_shared_default})
if(PROJECT_SHARED_LIBS)
  # Every library named on the command line is kept, referenced or not.
  add_link_options(LINKER:--no-as-needed)
endif()

# project_main_thread_checks(<library>): the library's MAIN_THREAD_ONLY() entries check
# their thread (platform/dispatch/MainThreadCheck.h) in every build but Release, so
# that the plain test build exercises them too.
function(project_main_thread_checks name)
  target_compile_definitions(${name} PRIVATE PROJECT_MAIN_THREAD_CHECKS=$<NOT:$<CONFIG:Release>>)
endfunction()

# Every test executable labelled "threads": the ThreadSanitizer run builds only these.
add_custom_target(threads_tests)

# project_library(<name> [STATIC] [DEPS <targets...>] [EXCLUDE <files...>] [SOURCES <files...>])
# Builds every .cpp of the current folder (not its subfolders) except *_test.cpp and *_fuzz.cpp into
# a static library (shared with PROJECT_SHARED_LIBS, unless STATIC: a library that
# carries a static third-party one such as the test framework stays static, so
# that a program never holds two copies of it). Headers are included from the repository root, as
# "platform/foundation/Value.h".
# A library that registers classes with the runtime (RT_REGISTER) holds classes
# that code may find only by name (views named in nibs, plug-ins named in
# configuration, classes a seam looks up): programs link it whole, so that its
# registrations are kept. Every other library is linked normally.
# A library's files compile in batches (one compiler run reads the shared
# headers and makes the inline code they share once for the batch): batches of
# 8 took a third of the time of the files apart; batches of up to 32 take about
# 15 % less than batches of 8 over the whole build. Their file-local names must
# therefore differ across the library.
option(PROJECT_UNITY "Compile each library's files in batches" ON)
set(PROJECT_UNITY_BATCH 32 CACHE STRING "Files per batch of a library's unity build")
# Test files too, so a test file's file-local names must differ from those of
# the other test files of its program (a namespace named after the file, or
# distinct names in its anonymous namespace).
set(PROJECT_TEST_UNITY_BATCH 32 CACHE STRING "Test files per batch of a test program's unity build")

# project_batch_sources(<out-var> <name> <size> <sources...>): the C++ sources
# in batch files of at most <size> each, as even as they divide, written into
# <name>_batches/ of the build folder; C files and a batch of one stay as they
# are. A batch file includes its sources by their path relative to itself
# (CMake's own unity files name them absolutely), so a clone at another path
# compiles the same text and the compiler cache serves it.
function(project_batch_sources out name size)
  if(NOT PROJECT_UNITY OR size LESS 2)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_batches)
  file(RELATIVE_PATH up ${dir} ${PROJECT_SOURCE_DIR})
  string(REGEX REPLACE "/$" "" up "${up}")
  set(result)
  set(cxx)
  foreach(src ${ARGN})
    get_filename_component(src ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(src MATCHES "\\.c$")
      list(APPEND result ${src})
    else()
      list(APPEND cxx ${src})
    endif()
  endforeach()
  list(LENGTH cxx count)
  if(count EQUAL 0)
    set(${out} ${result} PARENT_SCOPE)
    return()
  endif()
  math(EXPR batches "(${count} + ${size} - 1) / ${size}")
  set(index 0)
  set(begin 0)
  while(index LESS batches)
    # The first (count % batches) batches take one file more.
    math(EXPR length "${count} / ${batches}")
    math(EXPR longer "${count} % ${batches}")
    if(index LESS longer)
      math(EXPR length "${length} + 1")
    endif()
    list(SUBLIST cxx ${begin} ${length} batch)
    math(EXPR begin "${begin} + ${length}")
    if(length EQUAL 1)
      list(APPEND result ${batch})
    else()
      set(text "")
      foreach(file ${batch})
        file(RELATIVE_PATH relative ${dir} ${file})
        string(APPEND text "#include \"${relative}\"\n")
      endforeach()
      set(batch_file ${dir}/batch_${index}.cpp)
      # Written only when its text changes, so a new configure rebuilds nothing.
      file(CONFIGURE OUTPUT ${batch_file} CONTENT "${text}")
      # __FILE__ of an included file is the batch's folder and the way back up
      # to the checkout; without that prefix it is the file's path in the
      # checkout ("platform/ui/UIView_test.cpp"). This map comes after the
      # checkout's own on the command line and is the longer prefix, so both
      # compilers take it first (GCC the last given, clang the longest).
      set_source_files_properties(${batch_file} PROPERTIES COMPILE_OPTIONS "-fmacro-prefix-map=${dir}/${up}/=")
      list(APPEND result ${batch_file})
    endif()
    math(EXPR index "${index} + 1")
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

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
  project_batch_sources(batched ${name} ${PROJECT_UNITY_BATCH} ${srcs})
  if(PROJECT_SHARED_LIBS AND NOT ARG_STATIC)
    add_library(${name} SHARED ${batched})
  else()
    add_library(${name} STATIC ${batched})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${PROJECT_WARNINGS})
  if(PROJECT_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # In a batch each file is included, so GCC takes a class of one file that uses
    # that file's anonymous namespace for a header's class and warns.
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY PROJECT_LIBRARIES ${name})
  foreach(src ${srcs})
    file(STRINGS ${src} registers REGEX "^RT_REGISTER" LIMIT_COUNT 1)
    if(registers)
      set_property(GLOBAL APPEND PROPERTY PROJECT_BY_NAME_LIBRARIES ${name})
      break()
    endif()
  endforeach()
endfunction()

# project_whole_closure(<out-var> <targets...>): the libraries among the
# targets and everything they link, each once, that must be linked whole:
# those that register classes, which a program may look up by name only.
function(project_whole_closure out)
  get_property(by_name GLOBAL PROPERTY PROJECT_BY_NAME_LIBRARIES)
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
    if(item IN_LIST by_name)
      list(APPEND result ${item})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# A test that starts the real browser counts as several processors, decided
# when ctest runs, from the run's parallel level (cmake/BrowserTestProcessors.cmake).
set(PROJECT_BROWSER_TEST_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/BrowserTestProcessors.cmake)

# The sanitizer builds run a program's tests in batches of about this many a
# process (GoogleTest's sharding) instead of one a process: a sanitized
# process's start and exit cost about as much as a typical test, and showing
# that each test passes alone is the plain build's job. 0 runs one test a
# process.
if(PROJECT_SANITIZE OR PROJECT_TSAN)
  set(project_batch_default 16)
else()
  set(project_batch_default 0)
endif()
set(PROJECT_TEST_BATCH ${project_batch_default} CACHE STRING "Tests a process in ctest's runs (0: one)")

# The engine of the DEFAULT_ENGINE programs' tests, which open their pages on
# the default engine (the real browser where it is installed). The sanitizer
# builds open them on the headless engine: the browser is not sanitized, the
# browser engine's own programs run it there, and each of its starts costs
# seconds of CPU. Empty: the default engine.
if(PROJECT_SANITIZE OR PROJECT_TSAN)
  set(project_engine_default headless)
else()
  set(project_engine_default "")
endif()
set(PROJECT_TEST_WEB_ENGINE ${project_engine_default} CACHE STRING
    "Web engine of the tests that open pages on the default engine (empty: the default)")

# project_from_program(<var> <path>): <path> relative to the programs this
# folder builds, for a definition that pathFromProgram() resolves at run time.
# An absolute path in a definition differs in every checkout and build folder,
# so each fresh clone would compile the program's files again.
function(project_from_program var path)
  file(RELATIVE_PATH relative ${CMAKE_CURRENT_BINARY_DIR} ${path})
  set(${var} ${relative} PARENT_SCOPE)
endfunction()

# project_target_from_program(<var> <target>): the same for the program a
# target builds, as a generator expression.
function(project_target_from_program var target)
  set(${var} "$<PATH:RELATIVE_PATH,$<TARGET_FILE:${target}>,${CMAKE_CURRENT_BINARY_DIR}>" PARENT_SCOPE)
endfunction()

# project_tests(<prefix> DEPS <targets...> [LABELS <labels...>] [PROCESSORS <n>]
#               [BROWSER_TESTS <regexes...>] [DEFAULT_ENGINE] [DEFINES <definitions...>]
#               [NEEDS <targets...>] [SEPARATE <files...>] [ALONE <patterns...>])
# One GoogleTest program, <prefix>_tests, from every *_test.cpp file of the
# current folder, linking DEPS normally and the libraries among and below them
# that register classes whole. CTest runs each test in a process of its own
# (the program with a filter), in parallel. LABELS and PROCESSORS apply to
# every test; BROWSER_TESTS name the tests that start the real browser (a
# regular expression matched from the start of the test's name, up to its
# end or its parameter's text), which count as several processors each
# (cmake/BrowserTestProcessors.cmake); DEFAULT_ENGINE: the BROWSER_TESTS open
# their pages on the default engine and the program's other tests on the
# headless one (a page that merely opens on the way costs no browser start),
# all of them on PROJECT_TEST_WEB_ENGINE where it is set; DEFINES are compile
# definitions; NEEDS are targets (helper programs, generated resources) built
# before the program. SEPARATE test files get a program of their own,
# <prefix>_<stem>_tests: those whose test doubles register classes by name
# that the folder's other tests must not find. With PROJECT_TEST_BATCH set,
# each program's tests run in batches, <program>/batch-<i>, but the ALONE
# ones (GoogleTest filter patterns), which need a process of their own, run
# as <program>/<pattern>.
function(project_tests prefix)
  cmake_parse_arguments(ARG "DEFAULT_ENGINE" "PROCESSORS" "DEPS;LABELS;BROWSER_TESTS;DEFINES;NEEDS;SEPARATE;ALONE"
                        ${ARGN})
  # TEST_WEB_ENGINE names the engine to the tests (their fixture reads it).
  set(engine_env)
  if(ARG_DEFAULT_ENGINE AND PROJECT_TEST_WEB_ENGINE)
    set(engine_env TEST_WEB_ENGINE=${PROJECT_TEST_WEB_ENGINE})
    if(PROJECT_TEST_WEB_ENGINE STREQUAL "headless")
      set(ARG_BROWSER_TESTS)
    endif()
  endif()
  # On the default engine, only the BROWSER_TESTS meet the browser; the
  # program's other tests open their pages on the headless engine.
  set(headless_env)
  if(ARG_DEFAULT_ENGINE AND NOT PROJECT_TEST_WEB_ENGINE)
    set(headless_env TEST_WEB_ENGINE=headless)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT srcs)
    message(FATAL_ERROR "project_tests(${prefix}): no *_test.cpp in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  set(programs)
  foreach(file ${ARG_SEPARATE})
    set(path ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    if(NOT path IN_LIST srcs)
      message(FATAL_ERROR "project_tests(${prefix}): SEPARATE ${file} is not a test file of this folder")
    endif()
    list(REMOVE_ITEM srcs ${path})
    get_filename_component(stem ${file} NAME_WE)
    project_test_program(${prefix}_${stem}_tests ${path})
  endforeach()
  project_test_program(${prefix}_tests ${srcs})
endfunction()

# project_contact_sheet(<program> <name>): draws the program's contact sheet,
# <name>.png in the build folder, as a test of its own (label "sheet"): it
# runs beside the other tests, through the same watch. Its cost puts it first
# in a run without earlier runs' times (a fresh clone's): a sheet takes about
# a minute under the address sanitizer, which would end the run last.
function(project_contact_sheet program name)
  set_target_properties(${program} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/test-watch)
  add_test(NAME ${program}/sheet COMMAND ${program} ${CMAKE_BINARY_DIR}/${name}.png
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${program}/sheet PROPERTIES TIMEOUT 600 LABELS sheet ENVIRONMENT TEST_WATCHDOG=590 COST 1000)
endfunction()

# project_test_program(<name> <sources...>): one program of project_tests, with
# the caller's parsed arguments.
macro(project_test_program name)
  project_batch_sources(batched ${name} ${PROJECT_TEST_UNITY_BATCH} ${ARGN})
  add_executable(${name} ${batched})
  # ctest runs each test through the watch, which prints a hung test's stacks.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/test-watch)
  # Test files compile in batches like the libraries' files (PROJECT_UNITY).
  target_compile_options(${name} PRIVATE ${PROJECT_WARNINGS} ${PROJECT_TEST_OPTIMIZATION})
  if(PROJECT_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  project_whole_closure(whole ${ARG_DEPS})
  # Whole libraries first: a library already searched normally would be
  # included twice.
  project_link_whole(${name} ${whole})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_DEFINES)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  endif()
  if(ARG_NEEDS)
    add_dependencies(${name} ${ARG_NEEDS})
  endif()
  if("threads" IN_LIST ARG_LABELS)
    add_dependencies(threads_tests ${name})
  endif()
  if(PROJECT_TEST_BATCH GREATER 0)
    project_test_batches(${name} ${ARGN})
  else()
    project_test_each(${name})
  endif()
endmacro()

# project_test_each(<name>): each test of the program in a process of its own.
macro(project_test_each name)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120)
  # Labels and processors are set once the tests are discovered: the discovery
  # script flattens its properties, so a list of labels would become stray
  # property names.
  set(props)
  if(ARG_LABELS)
    list(APPEND props "LABELS \"${ARG_LABELS}\"")
  endif()
  if(ARG_PROCESSORS)
    list(APPEND props "PROCESSORS ${ARG_PROCESSORS}")
  endif()
  if(engine_env)
    list(APPEND props "ENVIRONMENT ${engine_env}")
  endif()
  if(props OR ARG_BROWSER_TESTS OR headless_env)
    list(JOIN props " " props)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    file(WRITE ${script} "")
    if(ARG_BROWSER_TESTS)
      file(APPEND ${script} "include(\"${PROJECT_BROWSER_TEST_SCRIPT}\")\n")
    endif()
    file(APPEND ${script} "foreach(t IN LISTS ${name}_TESTS)\n")
    if(props)
      file(APPEND ${script} "  set_tests_properties(\"\${t}\" PROPERTIES ${props})\n")
    endif()
    if(ARG_BROWSER_TESTS)
      # A bracket argument: the expressions reach the script unescaped.
      list(JOIN ARG_BROWSER_TESTS "|" browser)
      # A test that starts the browser waits on the browser's processes,
      # which a loaded machine slows several times over (a test of 30 s
      # alone took past 120 s beside three other browser runs): its limits
      # are longer than the others', and longer than its own waits.
      set(browser_env TEST_WATCHDOG=290 ${engine_env})
      list(JOIN browser_env "\;" browser_env)
      file(APPEND ${script}
           "  if(\"\${t}\" MATCHES [=[^(${browser})( |$)]=])\n"
           "    set_tests_properties(\"\${t}\" PROPERTIES PROCESSORS \${project_browser_test_processors} TIMEOUT 300\n"
           "                         ENVIRONMENT \"${browser_env}\")\n")
      if(headless_env)
        file(APPEND ${script} "  else()\n"
                              "    set_tests_properties(\"\${t}\" PROPERTIES ENVIRONMENT ${headless_env})\n")
      endif()
      file(APPEND ${script} "  endif()\n")
    elseif(headless_env)
      file(APPEND ${script} "  set_tests_properties(\"\${t}\" PROPERTIES ENVIRONMENT ${headless_env})\n")
    endif()
    file(APPEND ${script} "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endmacro()

# project_test_batches(<name> <sources...>): the program's tests in batches of
# about PROJECT_TEST_BATCH, counted from the sources (a parameterised test
# counts once, so its batch runs all its cases), and each ALONE pattern's
# tests in one process. A batch's limits are a test's times five.
macro(project_test_batches name)
  set(count 0)
  foreach(src ${ARGN})
    file(STRINGS ${src} found REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
    list(LENGTH found n)
    math(EXPR count "${count} + ${n}")
  endforeach()
  math(EXPR batches "(${count} + ${PROJECT_TEST_BATCH} - 1) / ${PROJECT_TEST_BATCH}")
  if(batches LESS 1)
    set(batches 1)
  endif()
  set(tests)
  set(props TIMEOUT 600)
  if(ARG_PROCESSORS AND NOT ARG_BROWSER_TESTS)
    list(APPEND props PROCESSORS ${ARG_PROCESSORS})
  endif()
  set(env TEST_WATCHDOG=590 ${engine_env})
  if(ARG_ALONE)
    list(JOIN ARG_ALONE ":" alone)
    list(APPEND env "GTEST_FILTER=-${alone}")
    foreach(pattern ${ARG_ALONE})
      add_test(NAME ${name}/${pattern} COMMAND ${name} --gtest_filter=${pattern}
               WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${name}/${pattern} PROPERTIES ${props} ENVIRONMENT "TEST_WATCHDOG=590;${engine_env}")
      list(APPEND tests ${name}/${pattern})
    endforeach()
  endif()
  math(EXPR last "${batches} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${name}/batch-${i} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name}/batch-${i} PROPERTIES ${props}
                         ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${batches};GTEST_SHARD_INDEX=${i}")
    list(APPEND tests ${name}/batch-${i})
  endforeach()
  if(ARG_LABELS)
    set_tests_properties(${tests} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(ARG_BROWSER_TESTS)
    # Any batch may hold a test that starts the browser.
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    file(WRITE ${script} "include(\"${PROJECT_BROWSER_TEST_SCRIPT}\")\n"
                         "set_tests_properties(${tests} PROPERTIES PROCESSORS \${project_browser_test_processors})\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endmacro()

include(${CMAKE_CURRENT_LIST_DIR}/SdkBundle.cmake)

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
  # -O1 (after the build type's level, so it wins): the fuzzers' instrumentation
  # compiles markedly faster at -O1 and loses little speed to -O2.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=address,undefined)
endif()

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

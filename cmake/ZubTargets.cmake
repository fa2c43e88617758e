# Shared build settings for zub's targets.

# Warnings for our own code; third-party headers come in as system includes.
function(zub_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wcast-align -Wunused -Woverloaded-virtual)
endfunction()

# The sanitizer presets build with line tables only (-g1, CMakePresets.json): a report names every
# frame's function, file and line; a debugger session that needs the variables configures with
# -DCMAKE_CXX_FLAGS_DEBUG=-g.
if(ZUB_SANITIZE_ADDRESS)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZUB_FUZZ)
  # Coverage for libFuzzer in everything the harnesses link, with the address and undefined
  # behaviour checks; the harnesses add the fuzzer's own main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZUB_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The optimised builds (the default preset, the package) are hardened as a distribution builds its
# packages: position-independent executables, relocations read-only and bound at start, the
# checked forms of libc's string and memory calls, and stack protectors. The sanitizer and fuzzing
# builds check more than these and leave them out (_FORTIFY_SOURCE hides calls from ASan).
if(NOT ZUB_SANITIZE_ADDRESS AND NOT ZUB_SANITIZE_THREAD AND NOT ZUB_FUZZ)
  include(CheckPIESupported)
  check_pie_supported()
  set(optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  add_compile_options($<${optimised}:-fstack-protector-strong>)
  add_compile_definitions($<${optimised}:_FORTIFY_SOURCE=2>)
  add_link_options($<${optimised}:LINKER:-z,relro,-z,now>)
endif()

# Layers. Each source folder builds one library and declares the libraries it stands on; a target
# sees the headers of its own folder and of the libraries it links, and no others. Every folder
# has an include root of its own in the build tree that holds a single link, named like the
# folder, to that folder (build/<preset>/include/audio/audio -> audio/), and a library gives only
# that root to itself and its users. So "audio/wave_out.h" resolves where zub_audio is linked and
# nowhere else: an include that goes the wrong way fails to compile.

# zub_include_root(TARGET PUBLIC|PRIVATE|INTERFACE FOLDER): lets TARGET (and, unless PRIVATE,
# whoever links it) include FOLDER's headers as "FOLDER/name.h".
function(zub_include_root target scope folder)
  string(REPLACE "/" "_" root ${folder})
  set(root ${CMAKE_BINARY_DIR}/include/${root})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# zub_layer_library(NAME): the static library of the current folder's own sources (its *.cpp and
# *.h, not its subfolders), with the folder's include root. The caller declares what it links.
function(zub_layer_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
                                      ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  zub_include_root(${name} PUBLIC ${folder})
  zub_warnings(${name})
endfunction()

# The test programs the build makes: target zub_tests builds them with whatever they run (zubctl,
# zub, the CD library, plug-ins: each program's dependencies), and nothing else. The sanitizer
# presets build only this target; with ZUB_TEST_LABEL set (the tsan preset: threads), only the
# programs whose tests carry that label belong to it and are known to CTest.
set(ZUB_TEST_LABEL "" CACHE STRING "Build and register only the test programs of this CTest label")
add_custom_target(zub_tests)
# The sanitizer presets compile each test program's sources in batches (unity build): the test
# framework's and Qt's headers are read once a batch instead of once a file. The default preset,
# where tests are written and rebuilt one file at a time, compiles them one by one. A batch is one
# translation unit, so the names a test file keeps to itself (static, anonymous namespace) must not
# clash with another file's of the same program; a file that needs such a name is left out of the
# batches (source property SKIP_UNITY_BUILD_INCLUSION).
option(ZUB_UNITY_TESTS "Compile the test programs as unity builds" OFF)

# zub_add_test(NAME SOURCES... LIBS ...): one GoogleTest program, its tests known to CTest. LIBS
# names the libraries under test (and whatever else the program needs); the tests' own helpers
# (tests/...) are always visible. Every program runs in a private session of its own
# (tests/support/test_environment.cpp): nothing of the caller's desktop session reaches a test.
function(zub_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  if(NOT T_LIBS)
    message(FATAL_ERROR "zub_add_test(${name}): name the libraries under test with LIBS "
                        "(one library per layer, see docs/architecture.md)")
  endif()
  add_executable(${name} ${T_SOURCES})
  if(ZUB_UNITY_TESTS)
    # A fixture in a file's anonymous namespace is the base of its tests, which GCC questions once
    # the file is not the translation unit's main file.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  target_link_libraries(${name} PRIVATE zub_test_support zub_test_environment GTest::gtest
                                        GTest::gtest_main GTest::gmock ${T_LIBS})
  zub_warnings(${name})
  if(ZUB_TEST_LABEL)
    list(FIND T_PROPERTIES LABELS at)
    set(label "")
    if(at GREATER_EQUAL 0)
      math(EXPR at "${at} + 1")
      list(GET T_PROPERTIES ${at} label)
    endif()
    if(NOT label STREQUAL ZUB_TEST_LABEL)
      return()
    endif()
  endif()
  add_dependencies(zub_tests ${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${T_PROPERTIES})
endfunction()

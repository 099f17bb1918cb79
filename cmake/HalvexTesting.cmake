# Helpers that register GoogleTest suites, benchmarks and fuzz targets.
find_package(GTest QUIET)

# The interpreter the test commands run: the real program behind python3,
# not a version manager's shim, which costs more than the tests it starts.
find_program(HALVEX_PYTHON_LAUNCHER python3 REQUIRED)
execute_process(COMMAND ${HALVEX_PYTHON_LAUNCHER} -c "import sys; print(sys.executable)"
  OUTPUT_VARIABLE HALVEX_PYTHON OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# The suites' and benchmarks' own code is thin over the libraries they
# exercise, which keep their optimisation and every sanitizer. Compiled
# unoptimised, without the fuzzer's coverage hooks (no fuzz target runs it)
# and without the undefined-behaviour checks of its own code, a suite
# compiles in about half the time it takes with them.
set(HALVEX_THIN_CODE_OPTIONS -O0)
if(HALVEX_SANITIZE)
  list(APPEND HALVEX_THIN_CODE_OPTIONS -fno-sanitize=undefined)
endif()
if(HALVEX_FUZZ)
  list(APPEND HALVEX_THIN_CODE_OPTIONS -fno-sanitize=fuzzer-no-link)
endif()

# halvex_add_gtest(<name> SOURCES <files...> LIBS <targets...>)
# A test program of its own, run by ctest as one test.
# Without HALVEX_SUITES the program is left out of the build and of ctest
# (it stays a target, for the settings callers give it).
function(halvex_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  _halvex_suites_only(left_out)
  add_executable(${name} ${left_out} ${ARG_SOURCES})
  _halvex_gtest_compile(${name} PRIVATE ${ARG_LIBS})
  if(HALVEX_SUITES)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 900 LABELS gtest)
  endif()
endfunction()

# EXCLUDE_FROM_ALL when the suites are not built, else nothing.
function(_halvex_suites_only variable)
  if(HALVEX_SUITES)
    set(${variable} "" PARENT_SCOPE)
  else()
    set(${variable} EXCLUDE_FROM_ALL PARENT_SCOPE)
  endif()
endfunction()

# halvex_add_gtest_folder(<prefix> <folder> LIBS <targets...> [EXCLUDE <stems...>])
# Every <folder>/<stem>.cpp whose stem ends in _test links into one program,
# <prefix>_tests: each program links the whole engine, which costs more than
# compiling most suites. ctest still runs each file's suites as the test
# <prefix>_<stem>, in a process of its own ("<prefix>_tests --source=<stem>"),
# since suites expect a fresh process. Each file compiles as the object
# library <prefix>_<stem>, where a file's own compile definitions and
# dependencies go. Excluded stems (a file that replaces a library function
# for its own tests) are left to the caller.
function(halvex_add_gtest_folder prefix folder)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  set(program ${prefix}_tests)
  _halvex_suites_only(left_out)
  add_executable(${program} ${left_out})
  _halvex_gtest_compile(${program} PRIVATE ${ARG_LIBS})
  foreach(source ${sources})
    get_filename_component(stem ${source} NAME_WE)
    if(stem IN_LIST ARG_EXCLUDE)
      continue()
    endif()
    set(suite ${prefix}_${stem})
    add_library(${suite} OBJECT ${left_out} ${source})
    # Compiled as executable code, as the shared test entry and its
    # precompiled header are.
    set_target_properties(${suite} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${suite} PRIVATE -fPIE)
    _halvex_gtest_compile(${suite} PUBLIC ${ARG_LIBS})
    target_link_libraries(${program} PRIVATE ${suite})
    if(HALVEX_SUITES)
      add_test(NAME ${suite} COMMAND ${program} --source=${stem})
      set_tests_properties(${suite} PROPERTIES TIMEOUT 900 LABELS gtest)
    endif()
  endforeach()
endfunction()

function(_halvex_gtest_compile target scope)
  target_link_libraries(${target} ${scope} ${ARGN} GTest::gtest GTest::gmock)
  target_compile_options(${target} PRIVATE ${HALVEX_THIN_CODE_OPTIONS})
  if(TARGET halvex_test_main AND NOT target STREQUAL halvex_test_main)
    target_precompile_headers(${target} REUSE_FROM halvex_test_main)
  endif()
endfunction()

# halvex_add_fuzzer(<name> SOURCES <files...> LIBS <targets...> [CORPUS <seed folders...>]
#                   [DICT <dictionary file>])
# Built only with HALVEX_FUZZ; ctest runs each target briefly over its seeds.
# What a run adds goes to a folder in the build tree, never to the seeds.
function(halvex_add_fuzzer name)
  cmake_parse_arguments(ARG "" "DICT" "SOURCES;LIBS;CORPUS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(grown ${CMAKE_CURRENT_BINARY_DIR}/corpus/${name})
  file(MAKE_DIRECTORY ${grown})
  # tools/fuzz-long reads the seed folders from here.
  string(REPLACE ";" "\n" seed_lines "${ARG_CORPUS}")
  file(WRITE ${grown}.seeds "${seed_lines}\n")
  set(dict)
  if(ARG_DICT)
    set(dict -dict=${ARG_DICT})
  endif()
  add_test(NAME fuzz.${name}
    COMMAND ${name} -max_total_time=20 -timeout=10 -rss_limit_mb=2048 ${dict} ${grown} ${ARG_CORPUS})
endfunction()

# halvex_player_prefix(<player target> <kind> <variable>)
# The name prefix of a player-run test of the kind (script, cli, x11):
# halvex-mac's tests are "<kind>.<name>", halvex-win's "<kind>.win.<name>".
function(halvex_player_prefix player kind variable)
  if(player STREQUAL "halvex-win")
    set(${variable} ${kind}.win PARENT_SCOPE)
  else()
    set(${variable} ${kind} PARENT_SCOPE)
  endif()
endfunction()

# halvex_label_player_tests(<player target> <tests before>)
# Gives every test of the folder not among <tests before> the player's name
# as a label, so "ctest -L halvex-win" runs one player's tests.
function(halvex_label_player_tests player before)
  get_property(names DIRECTORY PROPERTY TESTS)
  foreach(name ${names})
    if(NOT name IN_LIST before)
      set_property(TEST ${name} APPEND PROPERTY LABELS ${player})
    endif()
  endforeach()
endfunction()

# The script-test runner's options for the player: halvex-win's expected
# files, registry and skip list (the runner's --windows).
function(_halvex_script_runner_flags player variable)
  if(player STREQUAL "halvex-win")
    set(${variable} --windows PARENT_SCOPE)
  else()
    set(${variable} "" PARENT_SCOPE)
  endif()
endfunction()

# halvex_add_script_tests(<player target> <folder> [EXCEPT <topics...>])
# Each <folder>/<topic>.kv runs as "<player> -ui <topic>.kv" and must print
# exactly <topic>.out and <topic>.err and exit with <topic>.status; the PNGs
# it writes are compared through the probe with <topic>.png.out. Through
# halvex-win the tests are script.win.<topic>, against <topic>.win.* where
# those exist. Topics under EXCEPT are left out.
function(halvex_add_script_tests player folder)
  cmake_parse_arguments(ARG "" "" "EXCEPT" ${ARGN})
  halvex_player_prefix(${player} script prefix)
  _halvex_script_runner_flags(${player} flags)
  file(GLOB scripts CONFIGURE_DEPENDS ${folder}/*.kv)
  foreach(script ${scripts})
    get_filename_component(topic ${script} NAME_WE)
    if(topic IN_LIST ARG_EXCEPT)
      continue()
    endif()
    add_test(NAME ${prefix}.${topic}
      COMMAND $<TARGET_FILE:script_test_runner> ${flags} $<TARGET_FILE:${player}> ${script})
    set_tests_properties(${prefix}.${topic} PROPERTIES TIMEOUT 120 LABELS script SKIP_RETURN_CODE 77
      ENVIRONMENT HALVEX_PNG_PROBE=$<TARGET_FILE:png_probe>)
  endforeach()
endfunction()

# halvex_add_binary_script_tests(<player target> <folder> <generator> [EXCEPT <topics...>])
# Each script test again as a binary stack of every stack-file version,
# written as the player writes stack files (halvex-win's in Windows-1252,
# charset byte 0). The build makes every copy of a player in one run of the
# generator; a script that one version cannot hold leaves a skip mark there
# instead, and the test skips. Topics under EXCEPT are left out.
function(halvex_add_binary_script_tests player folder generator)
  cmake_parse_arguments(ARG "" "" "EXCEPT" ${ARGN})
  halvex_player_prefix(${player} script prefix)
  _halvex_script_runner_flags(${player} flags)
  if(player STREQUAL "halvex-win")
    set(charset windows)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/binary_scripts_win)
  else()
    set(charset mac)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/binary_scripts)
  endif()
  file(GLOB scripts CONFIGURE_DEPENDS ${folder}/*.kv)
  set(versions 2400 2700 5500 7000 8100)
  string(REPLACE ";" "," version_list "${versions}")
  set(stamp ${work}/copies.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${HALVEX_PYTHON} ${generator} --charset ${charset} --from-scripts ${work} ${version_list} ${scripts}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${generator} ${scripts}
    COMMENT "Writing ${player}'s binary copies of the script tests"
    VERBATIM)
  add_custom_target(binary_script_copies_${charset} ALL DEPENDS ${stamp})
  foreach(script ${scripts})
    get_filename_component(topic ${script} NAME_WE)
    if(topic IN_LIST ARG_EXCEPT)
      continue()
    endif()
    foreach(version ${versions})
      set(name ${prefix}.${topic}.v${version})
      set(binary ${work}/${topic}_${version})
      add_test(NAME ${name}
        COMMAND sh -c "test -f \"$1.skip\" && exit 77; exec \"$2\" ${flags} \"$3\" \"$1.kv\" 60 \"$4\""
          binary_script ${binary} $<TARGET_FILE:script_test_runner> $<TARGET_FILE:${player}>
          ${folder}/${topic})
      set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS script SKIP_RETURN_CODE 77
        ENVIRONMENT HALVEX_PNG_PROBE=$<TARGET_FILE:png_probe>)
    endforeach()
  endforeach()
endfunction()

# --- the test environment: fonts and a home of their own --------------------
# Every test sees exactly the Liberation and DejaVu faces the dependency
# packages install (through a Fontconfig file naming only a folder of links
# to them, its cache in the build tree), and a home, data and cache folder
# made afresh for each ctest run, so nothing a test writes lands elsewhere.
# ctest reads the settings before any test directory, so every kind of test
# gets them.
function(_halvex_write_test_environment)
  set(fonts ${PROJECT_BINARY_DIR}/test-fonts)
  set(home ${PROJECT_BINARY_DIR}/test-home)
  file(REMOVE_RECURSE ${fonts}/files)
  file(MAKE_DIRECTORY ${fonts}/files ${fonts}/cache)
  execute_process(COMMAND dpkg -L fonts-liberation2 fonts-dejavu-core
    OUTPUT_VARIABLE listed ERROR_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(WARNING "The test fonts (fonts-liberation2, fonts-dejavu-core) are not installed")
  endif()
  string(REPLACE "\n" ";" listed "${listed}")
  foreach(path ${listed})
    if(path MATCHES "\\.ttf$" AND EXISTS ${path})
      get_filename_component(leaf ${path} NAME)
      file(CREATE_LINK ${path} ${fonts}/files/${leaf} SYMBOLIC)
    endif()
  endforeach()
  file(WRITE ${fonts}/fonts.conf
    "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
    "<fontconfig>\n  <dir>${fonts}/files</dir>\n  <cachedir>${fonts}/cache</cachedir>\n</fontconfig>\n")
  file(WRITE ${PROJECT_BINARY_DIR}/test_environment.cmake
    "file(REMOVE_RECURSE \"${home}\")\n"
    "file(MAKE_DIRECTORY \"${home}/data\" \"${home}/cache\")\n"
    "set(ENV{FONTCONFIG_FILE} \"${fonts}/fonts.conf\")\n"
    "set(ENV{HOME} \"${home}\")\n"
    "set(ENV{XDG_DATA_HOME} \"${home}/data\")\n"
    "set(ENV{XDG_CACHE_HOME} \"${home}/cache\")\n")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
    ${PROJECT_BINARY_DIR}/test_environment.cmake)
endfunction()
_halvex_write_test_environment()

# halvex_keep_tests_off_print_servers(): no test of the calling folder
# reaches the machine's print server: each gets a CUPS_SERVER socket that is
# not there (a test that starts a server of its own names that one).
function(halvex_keep_tests_off_print_servers)
  get_property(names DIRECTORY PROPERTY TESTS)
  foreach(name ${names})
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "CUPS_SERVER=${CMAKE_BINARY_DIR}/no-print-server.sock")
  endforeach()
endfunction()

# halvex_label_outside_tests()
# Gives every test of the folder that drives a program from the outside (a
# script, command-line, module, README, X11, externals, export or shim
# generator case) the label "outside" and its kind (the name's first word):
# the release tree runs these against its programs. Those the sanitizer
# tree leaves to the release tree get "outside_only" too: the X11 cases,
# and each script topic's runs from generated stacks of every file version
# (the sanitizer tree keeps the topics themselves); a test may set it
# itself.
function(halvex_label_outside_tests)
  get_property(names DIRECTORY PROPERTY TESTS)
  foreach(name ${names})
    if(NOT name MATCHES "^(script|cli|module|readme|x11|externals|exports|linkage|shim_generator)\\.")
      continue()
    endif()
    set(kind ${CMAKE_MATCH_1})
    set_property(TEST ${name} APPEND PROPERTY LABELS outside ${kind})
    if(kind STREQUAL "x11" OR name MATCHES "^script\\..*(\\.v[0-9]+|\\.binary_stack|\\.other_charset)$|\\.groups\\.")
      set_property(TEST ${name} APPEND PROPERTY LABELS outside_only)
    endif()
  endforeach()
endfunction()

# Helpers that register GoogleTest suites, benchmarks and fuzz targets.
include(GoogleTest)
find_package(GTest QUIET)

# halvex_add_gtest(<name> SOURCES <files...> LIBS <targets...>)
# One executable per suite; its tests are listed by ctest when it runs.
function(halvex_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()

# halvex_add_fuzzer(<name> SOURCES <files...> LIBS <targets...> [CORPUS <seed folders...>])
# Built only with HALVEX_FUZZ; ctest runs each target briefly over its seeds.
# What a run adds goes to a folder in the build tree, never to the seeds.
function(halvex_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;CORPUS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(grown ${CMAKE_CURRENT_BINARY_DIR}/corpus/${name})
  file(MAKE_DIRECTORY ${grown})
  # tools/fuzz-long reads the seed folders from here.
  string(REPLACE ";" "\n" seed_lines "${ARG_CORPUS}")
  file(WRITE ${grown}.seeds "${seed_lines}\n")
  add_test(NAME fuzz.${name}
    COMMAND ${name} -max_total_time=20 -timeout=10 -rss_limit_mb=2048 ${grown} ${ARG_CORPUS})
endfunction()

# halvex_add_script_tests(<player target> <folder>)
# Each <folder>/<topic>.kv runs as "<player> -ui <topic>.kv" and must print
# exactly <topic>.out and <topic>.err and exit with <topic>.status; the PNGs
# it writes are compared through the probe with <topic>.png.out.
function(halvex_add_script_tests player folder)
  file(GLOB scripts CONFIGURE_DEPENDS ${folder}/*.kv)
  foreach(script ${scripts})
    get_filename_component(topic ${script} NAME_WE)
    add_test(NAME script.${topic}
      COMMAND ${PROJECT_SOURCE_DIR}/tools/run-script-test $<TARGET_FILE:${player}> ${script})
    set_tests_properties(script.${topic} PROPERTIES TIMEOUT 120 LABELS script
      ENVIRONMENT HALVEX_PNG_PROBE=$<TARGET_FILE:png_probe>)
  endforeach()
endfunction()

# halvex_add_binary_script_tests(<player target> <folder> <generator>)
# Each script test again as a binary stack of every stack-file version, made
# by the generator in the build tree; a script that one version cannot hold
# is skipped there.
function(halvex_add_binary_script_tests player folder generator)
  file(GLOB scripts CONFIGURE_DEPENDS ${folder}/*.kv)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/binary_scripts)
  file(MAKE_DIRECTORY ${work})
  foreach(script ${scripts})
    get_filename_component(topic ${script} NAME_WE)
    foreach(version 2400 2700 5500 7000 8100)
      set(name script.${topic}.v${version})
      set(binary ${work}/${topic}_${version}.kv)
      add_test(NAME ${name}
        COMMAND sh -c "python3 \"$1\" --from-script \"$2\" $3 \"$4\" && \"$5\" \"$6\" \"$4\" 60 \"$7\""
          binary_script ${generator} ${script} ${version} ${binary}
          ${PROJECT_SOURCE_DIR}/tools/run-script-test $<TARGET_FILE:${player}> ${folder}/${topic})
      set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS script SKIP_RETURN_CODE 77
        ENVIRONMENT HALVEX_PNG_PROBE=$<TARGET_FILE:png_probe>)
    endforeach()
  endforeach()
endfunction()

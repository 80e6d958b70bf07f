# kx_add_gtest(NAME SOURCES src... LIBS lib... [SAMPLES] [LABELS l...] [TIMEOUT s])
# One test executable; every case becomes a ctest test. SAMPLES makes the
# cases wait for the sample media.

# Every test runs through one small launcher that sets the environment: the
# discovered tests cannot carry a list-valued ENVIRONMENT property. It keeps
# every test out of the user's own folders (tools/test_env.sh).
set(KX_TEST_LAUNCHER "${CMAKE_BINARY_DIR}/kx-test-env")
file(WRITE "${KX_TEST_LAUNCHER}" "#!/bin/sh
export KX_SOURCE_DIR='${KX_SOURCE_DIR}'
export KX_SAMPLES_DIR='${KX_SAMPLES_DIR}'
exec '${KX_SOURCE_DIR}/tools/test_env.sh' \"$@\"
")
file(CHMOD "${KX_TEST_LAUNCHER}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The fake engine as the program's default (see KX_DEFAULT_ENGINE).
set(KX_FAKE_DEFAULT_ENGINE "$<LINK_LIBRARY:WHOLE_ARCHIVE,kx_core_fake_default>")

function(kx_add_gtest name)
  cmake_parse_arguments(T "SAMPLES" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(KX_SANITIZE)
    # Libraries stay loaded, so that LeakSanitizer can tell what they hold.
    target_sources(${name} PRIVATE ${KX_SOURCE_DIR}/tests/sanitize/keep_libraries_loaded.cpp)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} kx_testing GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${KX_TEST_LAUNCHER}")
  set(props "")
  if(T_SAMPLES)
    list(APPEND props FIXTURES_REQUIRED samples)
  endif()
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  list(APPEND props TIMEOUT ${T_TIMEOUT})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()

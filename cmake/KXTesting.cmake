# kx_add_gtest(NAME SOURCES src... LIBS lib... [SAMPLES] [LABELS l...] [TIMEOUT s])
# One test executable; every case becomes a ctest test. SAMPLES makes the
# cases wait for the sample media.
function(kx_add_gtest name)
  cmake_parse_arguments(T "SAMPLES" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # Tests never touch the user's own folders: home, config, pictures and
  # defaults default to a folder of the build; tests that write there use
  # their own temporary folders on top.
  set(home "${CMAKE_BINARY_DIR}/test-home")
  set(env "KX_SOURCE_DIR=${KX_SOURCE_DIR};KX_SAMPLES_DIR=${KX_SAMPLES_DIR};KX_AUDIO=null")
  list(APPEND env "KX_HOME=${home}/app" "KX_USER_DEFAULTS_PATH=${home}/config/defaults"
                  "XDG_CONFIG_HOME=${home}/config" "XDG_DATA_HOME=${home}/data"
                  "XDG_PICTURES_DIR=${home}/pictures")
  set(props ENVIRONMENT "${env}")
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

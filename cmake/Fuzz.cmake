# Every tests/fuzz/fuzz_*.cpp is one libFuzzer program over the core library; its seed corpus
# is tests/fuzz/corpus/<name>. scripts/fuzz.sh runs them.
file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS tests/fuzz/fuzz_*.cpp)
foreach(f ${FUZZ_SOURCES})
  get_filename_component(_fn ${f} NAME_WE)
  add_executable(${_fn} ${f})
  target_include_directories(${_fn} PRIVATE tests/fuzz tests/support)
  target_link_libraries(${_fn} PRIVATE atcore)
  target_link_options(${_fn} PRIVATE -fsanitize=fuzzer)
endforeach()

# Small helpers so that every folder declares its library, tests, fuzz
# targets and benchmarks in one line each.

# Classes register themselves by name from static initialisers, and a class
# that is only ever created by name is referenced by no other object file, so
# the linker would drop it from a static archive. (Test builds make each
# library a shared one instead, XR_SHARED: every program then loads the
# whole closure, and linking a test program costs only its own objects.) Our own libraries are
# therefore linked whole into every program, each exactly once: libraries
# link their dependencies plainly (for include paths and ordering), and each
# program gets the whole closure of our libraries it reaches, wrapped in one
# --whole-archive group, once all fragments are read (xr_link_whole_archives).
# Naming a library both directly and through another is then harmless.
# xr_link() is the one way to link them.
function(xr_link target scope)
  target_link_libraries(${target} ${scope} ${ARGN})
  set(ours "")
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^xr_")
      list(APPEND ours ${dep})
    endif()
  endforeach()
  set_property(TARGET ${target} APPEND PROPERTY XR_DEPS ${ours})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set_property(GLOBAL APPEND PROPERTY XR_PROGRAMS ${target})
  endif()
endfunction()

function(xr_closure out)
  set(seen "")
  set(todo ${ARGN})
  while(todo)
    list(POP_FRONT todo lib)
    if(lib IN_LIST seen OR NOT TARGET ${lib})
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(deps ${lib} XR_DEPS)
    if(deps)
      list(APPEND todo ${deps})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Called once after every fragment: coverage for the fuzzers in every library
# a fuzz target links, directly or through others. The libraries no fuzz
# target reaches (most of the game's screens) and the test programs are built
# without it: it makes a file a third dearer to compile and every test slower.
function(xr_fuzz_coverage)
  if(NOT XR_FUZZ)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY XR_FUZZ_TARGETS)
  set(direct "")
  foreach(t IN LISTS targets)
    get_target_property(deps ${t} XR_DEPS)
    if(deps)
      list(APPEND direct ${deps})
    endif()
  endforeach()
  xr_closure(libs ${direct})
  foreach(lib IN LISTS libs)
    get_target_property(type ${lib} TYPE)
    if(type MATCHES "^(STATIC|SHARED|OBJECT)_LIBRARY$")
      target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
  endforeach()
endfunction()

# Called once after every fragment: gives each program its whole archives.
function(xr_link_whole_archives)
  get_property(programs GLOBAL PROPERTY XR_PROGRAMS)
  list(REMOVE_DUPLICATES programs)
  foreach(p IN LISTS programs)
    get_target_property(direct ${p} XR_DEPS)
    if(NOT direct)
      continue()
    endif()
    xr_closure(libs ${direct})
    set(files "")
    set(shared "")
    foreach(lib IN LISTS libs)
      get_target_property(type ${lib} TYPE)
      if(type STREQUAL "SHARED_LIBRARY")
        list(APPEND shared "$<TARGET_FILE:${lib}>")
      else()
        list(APPEND files "$<TARGET_FILE:${lib}>")
      endif()
    endforeach()
    if(files)
      target_link_options(${p} PRIVATE "LINKER:--whole-archive" ${files} "LINKER:--no-whole-archive")
    endif()
    get_target_property(objects ${p} XR_OBJECTS_IN_SHARED_BUILD)
    if(shared AND objects)
      # The shared libraries' own objects instead (cmake/targets/90-apps.cmake):
      # the program defines every symbol they do, so none of them is needed.
      foreach(lib IN LISTS libs)
        get_target_property(type ${lib} TYPE)
        if(type STREQUAL "SHARED_LIBRARY")
          target_sources(${p} PRIVATE $<TARGET_OBJECTS:${lib}>)
          # What a library links privately, the program now links itself.
          get_target_property(links ${lib} LINK_LIBRARIES)
          list(FILTER links EXCLUDE REGEX "^xr_")
          if(links)
            target_link_libraries(${p} PRIVATE ${links})
          endif()
        endif()
      endforeach()
      target_link_options(${p} PRIVATE "LINKER:--as-needed")
    elseif(shared)
      # Every shared library of the closure is loaded, used or not, so that
      # its registrations run.
      target_link_options(${p} PRIVATE "LINKER:--no-as-needed" ${shared})
    endif()
  endforeach()
endfunction()

# Unity builds (XR_UNITY, on by default; -DXR_UNITY=OFF builds file by file).
# A library's or test program's C++ files are compiled in batches of at most
# XR_UNITY_BATCH, each batch one generated file that includes them in turn, so
# the headers they share (the test framework's, ours, the standard library's)
# are compiled once per batch rather than once per file. Registrations by name
# still run: every file's static initialisers are in the batch's object.
#
# Files of one folder share a translation unit, so what a file keeps to itself
# must not clash with its neighbours': put file-local helpers (anonymous
# namespaces, static functions, file-scope using-directives and macros) in a
# namespace named after the file (namespace test_json_reader { ... }), or give
# them names no other file of the folder uses, and #undef a file-local macro
# at the end of the file. Each file still includes every header it uses
# itself: the plain build (XR_UNITY=OFF) and the header check (headers_*)
# compile without its neighbours.
#
# The generated files include the sources by path from the source tree (the
# -I of every target), so they are the same in every checkout and the
# compiler cache shares them between clones.
#
# xr_unity_sources(<out var> <target> <sources...> [ALONE <file names...>])
# gives the batches and the files left out of them: C files and the files
# named after ALONE (file names without folder), which are compiled on their
# own because their file-local names clash with a neighbour's; rename those
# names and drop the file from its ALONE list.
function(xr_unity_sources out name)
  cmake_parse_arguments(U "" "" "ALONE" ${ARGN})
  set(cxx "")
  set(other "")
  foreach(src IN LISTS U_UNPARSED_ARGUMENTS)
    get_filename_component(base ${src} NAME)
    if(src MATCHES "\\.cpp$" AND NOT base IN_LIST U_ALONE)
      list(APPEND cxx ${src})
    else()
      list(APPEND other ${src})
    endif()
  endforeach()
  list(LENGTH cxx count)
  if(NOT XR_UNITY OR count LESS 2)
    set(${out} ${U_UNPARSED_ARGUMENTS} PARENT_SCOPE)
    return()
  endif()
  # Batches of equal size, none above XR_UNITY_BATCH.
  math(EXPR units "(${count} + ${XR_UNITY_BATCH} - 1) / ${XR_UNITY_BATCH}")
  math(EXPR per "(${count} + ${units} - 1) / ${units}")
  set(result ${other})
  set(text "")
  set(in 0)
  set(unit 0)
  foreach(src IN LISTS cxx)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    string(APPEND text "#include \"${rel}\"\n")
    math(EXPR in "${in} + 1")
    if(in EQUAL per)
      set(file ${PROJECT_BINARY_DIR}/unity/${name}_${unit}.cpp)
      file(CONFIGURE OUTPUT ${file} CONTENT "// Generated: one batch of ${name}'s files.\n${text}")
      list(APPEND result ${file})
      set(text "")
      set(in 0)
      math(EXPR unit "${unit} + 1")
    endif()
  endforeach()
  if(in GREATER 0)
    set(file ${PROJECT_BINARY_DIR}/unity/${name}_${unit}.cpp)
    file(CONFIGURE OUTPUT ${file} CONTENT "// Generated: one batch of ${name}'s files.\n${text}")
    list(APPEND result ${file})
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# xr_library(NAME <target> DIR <folder> [PCH] [DEPS <targets...>] [OPTIONS <compile options...>]
#            [ALONE <file names...>])
# One static library from every .cpp (and .c) directly in DIR; the ALONE
# files stay out of the unity batches (xr_unity_sources). PCH
# precompiles cmake/xr_common_headers.h for it (when XR_PCH is on).
function(xr_library)
  cmake_parse_arguments(A "PCH" "NAME;DIR" "DEPS;OPTIONS;ALONE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/${A_DIR}/*.cpp ${PROJECT_SOURCE_DIR}/${A_DIR}/*.c)
  if(NOT srcs)
    # A folder that has only headers still gives an archive, so that every
    # library of ours links the same way (see xr_link).
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  xr_unity_sources(srcs ${A_NAME} ${srcs} ALONE ${A_ALONE})
  if(XR_SHARED)
    add_library(${A_NAME} SHARED ${srcs})
  else()
    add_library(${A_NAME} STATIC ${srcs})
  endif()
  target_include_directories(${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  xr_link(${A_NAME} PUBLIC ${A_DEPS})
  if(A_OPTIONS)
    target_compile_options(${A_NAME} PRIVATE ${A_OPTIONS})
  endif()
  set_target_properties(${A_NAME} PROPERTIES XR_DIR "${A_DIR}" XR_OPTIONS "${A_OPTIONS}")
  set_property(GLOBAL APPEND PROPERTY XR_LIBRARIES ${A_NAME})
  # A unity batch compiles the common headers once already.
  if(A_PCH AND XR_PCH AND NOT XR_UNITY)
    xr_precompile(${A_NAME} ${PROJECT_SOURCE_DIR}/cmake/xr_common_headers.h)
  endif()
endfunction()

# Precompiles one header for a target's C++ files.
#
# A precompiled header stays with its build folder: it names the headers it
# was built from by absolute path, so one taken from another checkout fails
# once that checkout changes or goes ("has been modified since the
# precompiled header was built") and clashes with this checkout's copies of
# the same headers. The absolute path of the header in the compile flags
# keeps the compiler cache from handing it, or the files built with it, to
# another folder; a clone in a new folder builds these targets anew
# (XR_PCH=OFF takes them from the cache too, at the cost of a slower cold
# build).
function(xr_precompile target header)
  target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  if(CCACHE_PROGRAM)
    # ccache caches files built with a precompiled header only when told
    # to overlook the header's time stamps.
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;${CCACHE_PROGRAM}")
  endif()
endfunction()

# Programs run as tests by CTest (beside the test programs, whose own main
# does the same) start through this wrapper: data, config and cache folders
# of their own, "@TMP@" for that folder, "--then" for a second command.
set(XR_TEST_RUN ${PROJECT_SOURCE_DIR}/tests/support/in-temp-folders.sh)

# xr_tests(LABEL <short name> DIR <tests folder> DEPS <targets...> [OPTIONS ...])
# One GoogleTest program per library, every test labelled with LABEL.
function(xr_tests)
  cmake_parse_arguments(A "" "LABEL;DIR" "DEPS;OPTIONS" ${ARGN})
  if(NOT XR_TESTS OR (XR_TSAN AND NOT A_LABEL MATCHES "^(${XR_TSAN_LABELS})$"))
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${A_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  if(NOT TARGET xrtest_main)
    # Every test program's main: temporary data, config and cache folders,
    # and the shared services stopped before it returns.
    add_library(xrtest_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
    target_include_directories(xrtest_main PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(xrtest_main PUBLIC GTest::gmock GTest::gtest)
  endif()
  set(t test_${A_LABEL})
  xr_unity_sources(srcs ${t} ${srcs})
  add_executable(${t} ${srcs})
  xr_link(${t} PRIVATE ${A_DEPS} xrtest_main GTest::gmock GTest::gtest Threads::Threads)
  target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${A_DIR})
  if(XR_SANITIZE)
    # The test programs' own files are compiled without the undefined-behaviour
    # sanitizer: the libraries they test keep both sanitizers, and every call
    # into a library runs the library's checked code. Its checks made a test
    # file a fifth to a half dearer to compile (docs/performance.md), and the
    # test files are two thirds of the sanitizer build.
    target_compile_options(${t} PRIVATE -fno-sanitize=undefined)
  endif()
  if(A_OPTIONS)
    target_compile_options(${t} PRIVATE ${A_OPTIONS})
  endif()
  if(XR_PCH AND NOT XR_UNITY)
    xr_precompile(${t} ${PROJECT_SOURCE_DIR}/cmake/xr_test_headers.h)
  endif()
  # One CTest test per program: each program runs whole, as it must pass, and
  # starts once rather than once per test (start-up under the sanitizers
  # costs more than most tests). GTEST_BRIEF keeps the output to failures;
  # `test_LABEL --gtest_filter=...` runs single tests.
  if(XR_SANITIZE AND XR_LEAK_RETRY)
    # A crash of the leak checker's own tracer at exit is run once more.
    add_test(NAME ${t} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/leak-check-again.sh $<TARGET_FILE:${t}>)
  else()
    add_test(NAME ${t} COMMAND ${t})
  endif()
  # A program that hangs fails within a quarter of an hour instead of holding
  # the whole run.
  # The source tree comes at run time (tests/support/SourceTree.h), not as
  # a compile definition, so that the objects are the same in every checkout.
  set_tests_properties(${t} PROPERTIES LABELS ${A_LABEL} TIMEOUT 900
    ENVIRONMENT "XR_SOURCE_DIR=${PROJECT_SOURCE_DIR};GTEST_BRIEF=1")
endfunction()

# xr_fuzz(NAME <target> SOURCE <file> DEPS <targets...>)
# A libFuzzer target; its seed corpus lives in fuzz/corpus/<NAME>/.
set_property(GLOBAL PROPERTY XR_FUZZ_TARGETS "")
function(xr_fuzz)
  cmake_parse_arguments(A "" "NAME;SOURCE" "DEPS;OPTIONS" ${ARGN})
  if(NOT XR_FUZZ)
    return()
  endif()
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${A_SOURCE})
    message(WARNING "fuzz target ${A_NAME}: ${A_SOURCE} is missing")
    return()
  endif()
  add_executable(${A_NAME} ${PROJECT_SOURCE_DIR}/${A_SOURCE})
  xr_link(${A_NAME} PRIVATE ${A_DEPS})
  target_compile_options(${A_NAME} PRIVATE -fsanitize=fuzzer ${A_OPTIONS})
  target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  set_property(GLOBAL APPEND PROPERTY XR_FUZZ_TARGETS ${A_NAME})
endfunction()

# xr_bench(NAME <target> SOURCES <files...> DEPS <targets...>)
# A benchmark that reads files of the source tree finds it at run time
# (tests/support/SourceTree.h).
function(xr_bench)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS;OPTIONS" ${ARGN})
  if(NOT XR_BENCH)
    return()
  endif()
  list(TRANSFORM A_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/)
  foreach(src IN LISTS A_SOURCES)
    if(NOT EXISTS ${src})
      message(WARNING "benchmark ${A_NAME}: ${src} is missing")
      return()
    endif()
  endforeach()
  add_executable(${A_NAME} ${A_SOURCES})
  xr_link(${A_NAME} PRIVATE ${A_DEPS} benchmark::benchmark Threads::Threads)
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  if(A_OPTIONS)
    target_compile_options(${A_NAME} PRIVATE ${A_OPTIONS})
  endif()
  set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# xr_client_test(NAME <test> LABEL <label> [SCRIPT <name>] [FRAMES <n>] ARGS <checks...>)
# xr-client headless against xr-fakeserver's script tools/xr-fakeserver/SCRIPT
# ("sample" unless named) for FRAMES frames (300 unless named: ten seconds of
# the client's virtual time at the desktop's 1/30 s frames), checked by
# tests/game/shell/client-against-sample.sh with ARGS (its --expect, --refuse,
# --picture, --clean-log and, after "--", the client's options).
function(xr_client_test)
  cmake_parse_arguments(A "" "NAME;LABEL;SCRIPT;FRAMES" "ARGS" ${ARGN})
  if(XR_TSAN)
    # The client runs no thread of its own: its libraries' tests cover them
    # under ThreadSanitizer (cmake/XrTargets.cmake).
    return()
  endif()
  if(NOT A_SCRIPT)
    set(A_SCRIPT sample)
  endif()
  if(NOT A_FRAMES)
    set(A_FRAMES 300)
  endif()
  # A crash of the leak checker's own tracer at exit is run once more (the
  # run is on virtual time, so the second is the same run).
  add_test(NAME ${A_NAME}
    COMMAND ${PROJECT_SOURCE_DIR}/tests/support/leak-check-again.sh
            ${PROJECT_SOURCE_DIR}/tests/game/shell/client-against-sample.sh
            $<TARGET_FILE:xr-fakeserver> $<TARGET_FILE:xr-client> $<TARGET_FILE:xr-pngcheck>
            ${PROJECT_SOURCE_DIR}/tools/xr-fakeserver/${A_SCRIPT} ${A_FRAMES} ${A_ARGS})
  set_tests_properties(${A_NAME} PROPERTIES LABELS ${A_LABEL} PASS_REGULAR_EXPRESSION "client-against-sample: passed")
endfunction()

# The tree builds with both g++ and clang. Test builds check the compiler they
# do not use (g++ under clang, clang++ under g++) cheaply: every library's
# headers compiled without code (-fsyntax-only). Libraries compiled with the
# same options share one generated file that includes all of their headers,
# with the include folders and definitions of them all, so the standard
# library's headers and ours are read once rather than once per library. The
# libraries come highest first, so a header is read before the lower
# libraries' headers that it should include itself. The test
# Headers.OtherCompiler runs it (not under ThreadSanitizer: no threads to
# check).
function(xr_header_check)
  if(NOT XR_TESTS OR XR_TSAN)
    return()
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    find_program(XR_OTHER_CXX NAMES clang++)
  else()
    find_program(XR_OTHER_CXX NAMES g++)
  endif()
  if(NOT XR_OTHER_CXX)
    message(WARNING "no second C++ compiler: the header check is left out")
    return()
  endif()
  get_property(libs GLOBAL PROPERTY XR_LIBRARIES)
  list(REVERSE libs)
  set(dir ${PROJECT_BINARY_DIR}/headers)
  # Groups of libraries by their compile options, in order of first appearance.
  set(groups "")
  foreach(lib IN LISTS libs)
    get_target_property(folder ${lib} XR_DIR)
    get_target_property(options ${lib} XR_OPTIONS)
    if(NOT options)
      set(options "")
    endif()
    file(GLOB headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    if(NOT headers)
      continue()
    endif()
    list(SORT headers)
    string(MD5 key "${options}")
    string(SUBSTRING ${key} 0 8 key)
    if(NOT key IN_LIST groups)
      list(APPEND groups ${key})
      set(text_${key} "// Generated: every header of the libraries compiled with the same options.\n")
      set(libs_${key} "")
      set(options_${key} "${options}")
    endif()
    list(APPEND libs_${key} ${lib})
    foreach(h IN LISTS headers)
      string(APPEND text_${key} "#include \"${h}\"\n")
    endforeach()
  endforeach()
  set(lists "")
  foreach(key IN LISTS groups)
    file(CONFIGURE OUTPUT ${dir}/headers_${key}.cpp CONTENT "${text_${key}}")
    set(incs "")
    set(defs "")
    foreach(lib IN LISTS libs_${key})
      list(APPEND incs "$<TARGET_PROPERTY:${lib},INCLUDE_DIRECTORIES>")
      list(APPEND defs "$<TARGET_PROPERTY:${lib},COMPILE_DEFINITIONS>")
    endforeach()
    set(incs "$<REMOVE_DUPLICATES:$<FILTER:${incs},EXCLUDE,^$>>")
    set(defs "$<REMOVE_DUPLICATES:$<FILTER:${defs},EXCLUDE,^$>>")
    string(REPLACE ";" "\n" options "${options_${key}}")
    file(GENERATE OUTPUT ${dir}/headers_${key}.args CONTENT
"-std=c++20
-fsyntax-only
-Wall
-Wextra
${options}
$<$<BOOL:${incs}>:-I$<JOIN:${incs},\n-I>>
$<$<BOOL:${defs}>:-D$<JOIN:${defs},\n-D>>
${dir}/headers_${key}.cpp
")
    list(APPEND lists ${dir}/headers_${key}.args)
  endforeach()
  add_test(NAME Headers.OtherCompiler
    COMMAND ${PROJECT_SOURCE_DIR}/tests/support/check-headers.sh ${XR_OTHER_CXX} ${lists})
  # About 90 CPU-seconds; the limit leaves room for a loaded machine.
  set_tests_properties(Headers.OtherCompiler PROPERTIES LABELS headers TIMEOUT 1800)
endfunction()

# Builds the core as the DOS program gets it: every core source compiled
# for 16-bit real mode with the DOS build's flags (warnings as errors when
# WERROR is on),
# then linked with the DOS linker script against a stub that defines only
# the symbols the DOS runtime provides. A call into the C library or an
# operating system header leaves a symbol that is not on that list, and
# the check fails naming it. Prints the core's code and data sizes.
#   cmake -DSOURCE_DIR=... -DCXX=... -DOUT_DIR=... [-DWERROR=ON] -P M16Check.cmake
file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${OUT_DIR})

include(${SOURCE_DIR}/cmake/Dos16Flags.cmake)
set(FLAGS ${TOMELARK_DOS16_FLAGS} -Wall -Wextra -Wconversion -Wsign-conversion -Wshadow)
if(WERROR)
  list(APPEND FLAGS -Werror)
endif()

file(WRITE ${OUT_DIR}/probe.cpp "#include <string>\nstd::string probe;\n")
execute_process(COMMAND ${CXX} -m16 -std=c++20 -ffreestanding -fsyntax-only ${OUT_DIR}/probe.cpp
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 0)
  message("SKIPPED: ${CXX} cannot build 16-bit code (g++-multilib is missing)")
  return()
endif()

# What the DOS runtime defines: memory and string functions, the heap,
# static-object hooks, the library's error exits and 64-bit division.
set(ALLOWED_UNDEFINED
  "^(memcpy|memmove|memset|memcmp|memchr|strlen)$"
  "^_Zn[wa]j$" "^_Zd[la]Pv(j)?$"
  "^__cxa_atexit$" "^__dso_handle$" "^__cxa_pure_virtual$"
  "^_ZSt[0-9]+__throw_[a-z_]+"
  "^__(u?div|u?mod)di3$")

# execute_process runs its commands side by side: all sources compile at once.
set(objects)
set(commands)
set(sources_all)
include(${SOURCE_DIR}/cmake/CoreDirs.cmake)
foreach(dir ${TOMELARK_CORE_DIRS})
  file(GLOB sources ${SOURCE_DIR}/src/${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_fuzz\\.cpp$")
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    set(obj ${OUT_DIR}/${dir}_${name}.o)
    list(APPEND commands COMMAND ${CXX} ${FLAGS} -I${SOURCE_DIR}/src -c ${src} -o ${obj})
    list(APPEND objects ${obj})
    list(APPEND sources_all ${src})
  endforeach()
endforeach()
execute_process(${commands} RESULTS_VARIABLE results ERROR_VARIABLE err)
set(failed)
foreach(src rc IN ZIP_LISTS sources_all results)
  if(NOT rc EQUAL 0)
    list(APPEND failed ${src})
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "core sources fail the 16-bit build: ${failed}\n${err}")
endif()

execute_process(COMMAND ld -m elf_i386 -r -o ${OUT_DIR}/core.o ${objects}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the core objects do not link together:\n${err}")
endif()
execute_process(COMMAND nm -u ${OUT_DIR}/core.o OUTPUT_VARIABLE undefined_text RESULT_VARIABLE rc)
string(REGEX MATCHALL "U [^\n]+" lines "${undefined_text}")
set(stub "\t.code16gcc\n\t.section .startup, \"ax\"\n\t.globl _start\n_start:\n\tcalll _ZN2tl10RunProgramERNS_8PlatformE\n\t.text\n")
set(bad)
foreach(line ${lines})
  string(SUBSTRING "${line}" 2 -1 symbol)
  set(ok 0)
  foreach(pattern ${ALLOWED_UNDEFINED})
    if(symbol MATCHES "${pattern}")
      set(ok 1)
    endif()
  endforeach()
  if(ok)
    string(APPEND stub "\t.globl ${symbol}\n${symbol}:\n\tretl\n")
  else()
    list(APPEND bad ${symbol})
  endif()
endforeach()
if(bad)
  execute_process(COMMAND c++filt ${bad} OUTPUT_VARIABLE demangled)
  message(FATAL_ERROR "the core uses symbols that the DOS runtime does not provide:\n${demangled}")
endif()
file(WRITE ${OUT_DIR}/stub.S "${stub}\t.section .note.GNU-stack, \"\", @progbits\n")
execute_process(COMMAND ${CXX} -m16 -c ${OUT_DIR}/stub.S -o ${OUT_DIR}/stub.o RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "stub: ${err}")
endif()
execute_process(
  COMMAND ld -m elf_i386 --gc-sections --no-check-sections -T ${SOURCE_DIR}/src/platform/dos/dos.ld
          -o ${OUT_DIR}/core.elf ${OUT_DIR}/stub.o ${OUT_DIR}/core.o
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the core does not link as a DOS program:\n${err}")
endif()
execute_process(COMMAND nm -P ${OUT_DIR}/core.elf OUTPUT_VARIABLE symbols)
foreach(name __code_size __bss_start __bss_end)
  string(REGEX MATCH "\n${name} [A-Za-z] ([0-9a-f]+)" m "\n${symbols}")
  math(EXPR ${name} "0x${CMAKE_MATCH_1}")
endforeach()
math(EXPR data "${__bss_start} - 16")
math(EXPR bss "${__bss_end} - ${__bss_start}")
message("core for 16-bit DOS: code ${__code_size} bytes, data ${data} bytes, bss ${bss} bytes")
if(__code_size GREATER 65536)
  message(FATAL_ERROR "the core's code does not fit in one 64 KiB segment")
endif()

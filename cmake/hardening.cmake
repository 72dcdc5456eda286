# The hardening that distributions build their packages with: checked buffer
# functions (_FORTIFY_SOURCE, which needs optimisation), stack canaries,
# probes that keep the stack from jumping over its guard page, indirect-branch
# protection, a position-independent executable and relocations made
# read-only before the program starts. Each flag is taken only where the
# target has it, so another compiler or processor builds without it instead
# of failing. The sanitizer and fuzz builds go without: the checked buffer
# functions bypass the address sanitizer's own checks of the same calls.
option(STUDENTS_HARDEN "Build with the hardening distributions use" ON)
if(NOT STUDENTS_HARDEN OR STUDENTS_SANITIZE OR STUDENTS_TSAN OR STUDENTS_FUZZ)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

# Compile options used where the compiler accepts them for this target;
# the stack protector is also given to the link, where MinGW's driver adds
# the library that implements it and the checked functions.
function(students_harden_with flag)
  string(MAKE_C_IDENTIFIER "STUDENTS_HAS${flag}" known)
  check_cxx_compiler_flag(${flag} ${known})
  if(${known})
    add_compile_options(${flag})
    if("LINK" IN_LIST ARGN)
      add_link_options(${flag})
    endif()
  endif()
endfunction()

students_harden_with(-fstack-protector-strong LINK)
if(STUDENTS_HAS_fstack_protector_strong)
  # Level 2, the sizes the compiler knows while it compiles: level 3 also
  # checks sizes known only at run time, and its checked calls take the
  # place of the short copies the compiler otherwise writes inline, which
  # made listing a large file spend 2.5 times the processor time. -U first:
  # some compilers define a level of their own, and a second definition is a
  # warning. With -O0 the headers refuse it with a warning, hence only the
  # optimised configurations.
  add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()

if(WIN32)
  # The compiler probes a Windows program's stack page by page whatever the
  # flags, so there is no stack clash to guard against; Windows uses none of
  # the branch marks of -fcf-protection, and its shadow stack needs an image
  # flag the MinGW linker cannot set; -z relro,now are options of ELF
  # linkers. What the image gets instead is a relocatable base at high
  # addresses, the counterpart of a position-independent executable, and
  # data pages that cannot be executed.
  check_linker_flag(CXX "LINKER:--dynamicbase,--high-entropy-va,--nxcompat" STUDENTS_HAS_PE_HARDENING)
  if(STUDENTS_HAS_PE_HARDENING)
    add_link_options("LINKER:--dynamicbase,--high-entropy-va,--nxcompat")
  endif()
  return()
endif()

students_harden_with(-fstack-clash-protection)
students_harden_with(-fcf-protection)

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
if(CMAKE_CXX_LINK_PIE_SUPPORTED)
  # Every executable is position-independent; the layers' static libraries
  # are only linked into executables, so -fPIE suits them too (and -fPIC
  # would keep calls between their own functions from being inlined).
  add_compile_options(-fPIE)
  add_link_options(-pie)
endif()

check_linker_flag(CXX "LINKER:-z,relro,-z,now" STUDENTS_HAS_RELRO_NOW)
if(STUDENTS_HAS_RELRO_NOW)
  add_link_options("LINKER:-z,relro,-z,now")
endif()

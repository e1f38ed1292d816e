# Kernel files: code built for one instruction set, one set per file, chosen at run time by the
# kernel registry (platform/sys/kernels.h). The rest of the program stays baseline x86-64.

# Whether this build has the x86 kernels at all.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(VELLUM_X86_KERNELS ON)
else()
  set(VELLUM_X86_KERNELS OFF)
endif()

# The compiler flags of each instruction set. They allow exactly the features the registry's
# kIsa<set> constants name, which the variants built from these files declare they need.
set(VELLUM_ISA_FLAGS_sse2 "")
set(VELLUM_ISA_FLAGS_avx2 -mavx2 -mpopcnt)
set(VELLUM_ISA_FLAGS_avx512 -mavx512f -mavx512bw -mavx512vl -mavx512vbmi -mavx512vbmi2 -mpopcnt
    -mbmi2)

# vellum_kernel_sources(<target> <isa> <file>...)
# Adds the files, named <family>_<isa>.cpp, to the target, built with that set's flags. On a
# processor without the x86 kernels nothing is added; the target's registry lists only the
# scalar variants there.
function(vellum_kernel_sources target isa)
  if(NOT VELLUM_X86_KERNELS)
    return()
  endif()
  if(NOT DEFINED VELLUM_ISA_FLAGS_${isa})
    message(FATAL_ERROR "vellum_kernel_sources: no instruction set '${isa}'")
  endif()
  foreach(file ${ARGN})
    if(NOT file MATCHES "_${isa}\\.cpp$")
      message(FATAL_ERROR "vellum_kernel_sources: ${file} is not named <family>_${isa}.cpp")
    endif()
  endforeach()
  target_sources(${target} PRIVATE ${ARGN})
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${VELLUM_ISA_FLAGS_${isa}})
  target_compile_definitions(${target} PRIVATE VELLUM_X86_KERNELS)
endfunction()

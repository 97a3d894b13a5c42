# quorvil_harden(<target>): the hardening that every library of the project carries, on the
# compiled objects of <target> and, when <target> is a shared library, on its link.
#
# Linux (every architecture):
#   -fstack-protector-strong   a canary in every function with an array or an address-taken
#                              local (the fast path's block buffers, the x87 environment copy);
#                              the check is at entry and exit, not in the loops
#   -z relro -z now            full RELRO: relocations are all resolved at load time and the
#                              GOT is then made read-only
# Linux on x86:
#   -fcf-protection            CET: endbr64 at every indirect-branch target (IBT) and shadow-stack
#                              compatible code (SHSTK), recorded in the GNU property note. The
#                              linker writes the note only when every linked object has it, and
#                              Debian 12's glibc is built without CET, so its crti.o and crtn.o
#                              (the _init/_fini prologue and epilogue) lack it; _init has no
#                              endbr64 either, so telling the linker to mark the library anyway
#                              (-z ibt -z shstk) would be false. These libraries have no _init
#                              code, no static constructors or destructors of their own (the C++
#                              runtime's start-up objects are not needed: -z defs would reject a
#                              library that used __dso_handle) and run their one start-up
#                              function, libgcc's processor-model reader, from .init_array; so
#                              the C runtime's start files are left out (-nostartfiles) and the
#                              note comes from the objects that are linked.
# Windows:
#   DYNAMICBASE, NXCOMPAT, and on x64 HIGH_ENTROPY_VA: ASLR (with relocations), DEP, and 64-bit
#   ASLR. Current mingw-w64 linkers set them by default; they are asked for explicitly so that an
#   older linker cannot drop them silently.
# tests/binaries reads every one of these properties back from the built libraries.
include_guard(GLOBAL)

function(quorvil_harden target)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_compile_options(${target} PRIVATE -fstack-protector-strong)
    set(x86 FALSE)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
      set(x86 TRUE)
      target_compile_options(${target} PRIVATE -fcf-protection=full)
    endif()
    if(type STREQUAL "SHARED_LIBRARY")
      target_link_options(${target} PRIVATE "LINKER:-z,relro" "LINKER:-z,now")
      if(x86)
        target_link_options(${target} PRIVATE -nostartfiles)
      endif()
    endif()
  elseif(WIN32 AND type STREQUAL "SHARED_LIBRARY")
    target_link_options(${target} PRIVATE "LINKER:--dynamicbase" "LINKER:--nxcompat")
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      target_link_options(${target} PRIVATE "LINKER:--high-entropy-va")
    endif()
  endif()
endfunction()

# Writes the stubs through which a program calls a shared library that is
# loaded the first time one of its functions is called (see LazyLoad.cpp).
#   cmake -DLIBRARY=<file> -DOUTPUT=<file.cpp> -DINDEX=<n> -P LazyStubs.cmake
# Every exported function of the library gets a stub of its name that jumps
# through a table; the table starts out pointing at the loader.
execute_process(COMMAND objdump -p ${LIBRARY} OUTPUT_VARIABLE header RESULT_VARIABLE failed)
if(failed OR NOT header MATCHES "SONAME +([^\n ]+)")
  message(FATAL_ERROR "no SONAME in ${LIBRARY}")
endif()
set(soname ${CMAKE_MATCH_1})
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot list the symbols of ${LIBRARY}")
endif()
string(REGEX MATCHALL "[0-9a-f]+ T [A-Za-z_][A-Za-z0-9_.]*" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-f]+ T " "" name "${line}")
  list(APPEND names ${name})
endforeach()
list(REMOVE_DUPLICATES names)
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "no functions exported by ${LIBRARY}")
endif()

set(p vuri_lazy${INDEX})
set(text "")
set(thunks "")
set(table "")
set(strings "")
set(i 0)
foreach(name IN LISTS names)
  math(EXPR offset "${i} * 8")
  string(APPEND text "  .globl ${name}\n  .type ${name}, @function\n${name}:\n  jmp *${p}_table+${offset}(%rip)\n  .size ${name}, .-${name}\n")
  string(APPEND thunks ".L${p}_load${i}:\n  pushq $${i}\n  jmp ${p}_common\n")
  string(APPEND table "  .quad .L${p}_load${i}\n")
  string(APPEND strings "  .asciz \"${name}\"\n")
  math(EXPR i "${i} + 1")
endforeach()

file(WRITE ${OUTPUT}.tmp "// Generated from ${LIBRARY} by LazyStubs.cmake.
__asm__(R\"LAZYSTUBS(
  .text
${text}
${thunks}
${p}_common:
  /* The index is on the stack; the argument registers are kept for the call. */
  pushq %rdi
  pushq %rsi
  pushq %rdx
  pushq %rcx
  pushq %r8
  pushq %r9
  pushq %rax
  subq $136, %rsp
  movdqu %xmm0, 0(%rsp)
  movdqu %xmm1, 16(%rsp)
  movdqu %xmm2, 32(%rsp)
  movdqu %xmm3, 48(%rsp)
  movdqu %xmm4, 64(%rsp)
  movdqu %xmm5, 80(%rsp)
  movdqu %xmm6, 96(%rsp)
  movdqu %xmm7, 112(%rsp)
  movq 192(%rsp), %rdi
  leaq ${p}_library(%rip), %rsi
  call vuri_lazy_resolve@PLT
  movq %rax, %r11
  movdqu 0(%rsp), %xmm0
  movdqu 16(%rsp), %xmm1
  movdqu 32(%rsp), %xmm2
  movdqu 48(%rsp), %xmm3
  movdqu 64(%rsp), %xmm4
  movdqu 80(%rsp), %xmm5
  movdqu 96(%rsp), %xmm6
  movdqu 112(%rsp), %xmm7
  addq $136, %rsp
  popq %rax
  popq %r9
  popq %r8
  popq %rcx
  popq %rdx
  popq %rsi
  popq %rdi
  addq $8, %rsp
  jmp *%r11

  .data
  .balign 8
${p}_table:
${table}
${p}_library:
  .quad ${p}_soname
  .quad ${p}_names
  .quad ${p}_table
  .quad ${count}

  .section .rodata
${p}_soname:
  .asciz \"${soname}\"
${p}_names:
${strings}
  .text
)LAZYSTUBS\");
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})

# Stack canaries in every function of ours that keeps an array or hands out the address of
# a local.
add_compile_options(-fstack-protector-strong)
if(WIN32)
  # Not GCC's libssp, which -fstack-protector-strong on the link line would take in: its
  # constructor seeds the guard through advapi32's CryptAcquireContextA and CryptGenRandom,
  # inside the DLL's process attach, under the loader lock. stack_guard.c seeds it from
  # kernel32 alone. Every image takes it (-u pulls it in wherever the archive stands on the
  # link line) and so imports nothing more from Windows than kernel32 (the image tests
  # check that).
  add_library(tavimero_stack_guard STATIC ${CMAKE_CURRENT_LIST_DIR}/stack_guard.c)
  target_compile_options(tavimero_stack_guard PRIVATE -fno-stack-protector)
  add_link_options(-Wl,-u,__stack_chk_guard -Wl,-u,__stack_chk_fail)
  link_libraries(tavimero_stack_guard)
else()
  add_link_options(-fstack-protector-strong)
endif()

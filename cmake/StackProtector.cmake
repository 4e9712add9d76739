# Stack canaries in every function of ours that keeps an array or hands out the address of
# a local. With -static, MinGW's gcc takes its stack-protector runtime (libssp) into each
# image, which so imports nothing more from Windows (the image tests check that).
add_compile_options(-fstack-protector-strong)
add_link_options(-fstack-protector-strong)

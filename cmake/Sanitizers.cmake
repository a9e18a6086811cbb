# Address and undefined-behaviour sanitizers for the whole build (-DFOURINAROW_SANITIZE=ON).
option(FOURINAROW_SANITIZE "Build with address and undefined-behaviour sanitizers" OFF)

if(FOURINAROW_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

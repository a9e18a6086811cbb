# Compiler warnings for every target of the project.
option(FOURINAROW_WERROR "Treat warnings as errors" OFF)

function(fourinarow_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(FOURINAROW_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

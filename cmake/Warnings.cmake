# Compiler warnings for every target of the project (fourinarow_warnings(target) on each one).
#
# FOURINAROW_WERROR makes every warning an error. It is off by default, so that a newer compiler's new
# warnings do not stop ./play.sh on a user's machine; ./test.sh turns it on for both of its builds, so
# no warning of the project's compiler (g++ 12) gets in.
option(FOURINAROW_WERROR "Treat compiler warnings as errors" OFF)

function(fourinarow_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(FOURINAROW_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

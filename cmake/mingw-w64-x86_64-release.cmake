# The cross build of the shipped Windows x86-64 executable, as scripts/package.sh makes it: the
# win32 thread model, whose run time calls no thread-control functions (the posix model's
# winpthread imports SetThreadContext, SuspendThread and SetSystemTime, which the launcher never
# calls). This gcc's win32 model has no std::mutex, which GoogleTest needs: the tests build with
# the posix model (mingw-w64-x86_64.cmake), this tree builds the launcher alone.
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake")

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-win32)

# CMake knows no WASI platform: a module is one .wasm file, linked
# statically (cmake/wasm32-wasi.cmake).
set(CMAKE_EXECUTABLE_SUFFIX ".wasm")
set(CMAKE_STATIC_LIBRARY_PREFIX "lib")
set(CMAKE_STATIC_LIBRARY_SUFFIX ".a")

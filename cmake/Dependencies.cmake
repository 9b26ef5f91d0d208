# The third-party libraries the core uses, as imported targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(RUBBERBAND REQUIRED IMPORTED_TARGET rubberband)
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
pkg_check_modules(FFTW REQUIRED IMPORTED_TARGET fftw3f fftw3)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample libswscale libavfilter)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
find_package(Eigen3 REQUIRED NO_MODULE)
find_package(xtl REQUIRED)
find_package(xtensor REQUIRED)
find_package(nlohmann_json REQUIRED)

# ONNX Runtime: C API headers only; the library is loaded at run time by path.
set(LYROVANT_ORT_DIR ${CMAKE_SOURCE_DIR}/third_party/onnxruntime)
add_library(lyrovant_ort_headers INTERFACE)
target_include_directories(lyrovant_ort_headers SYSTEM INTERFACE ${LYROVANT_ORT_DIR}/include)

add_library(lyrovant_deps INTERFACE)
target_link_libraries(lyrovant_deps INTERFACE
  PkgConfig::RUBBERBAND PkgConfig::TAGLIB PkgConfig::FFTW PkgConfig::FFMPEG
  PkgConfig::MPG123 PkgConfig::SPEEXDSP PkgConfig::STB
  Eigen3::Eigen xtensor nlohmann_json::nlohmann_json lyrovant_ort_headers
  Threads::Threads ${CMAKE_DL_LIBS})

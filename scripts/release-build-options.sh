# Sourced by scripts/run-app.sh and scripts/package.sh: the CMake options both release builds
# share, so that they, and the test run that builds what they build, cannot drift apart.
release_cmake_options=(
  -DCMAKE_BUILD_TYPE=Release
  -DMIRVAK_BUILD_TESTS=OFF
  -DMIRVAK_ALLOW_AUTOMATION=OFF
)

# Sourced by the program benchmarks: MORDALE is the program they run, the release build unless
# the environment names another; the build is made when it is missing.
if [ -z "${MORDALE:-}" ]; then
  MORDALE="$top/build/release/src/app/mordale"
  if [ ! -x "$MORDALE" ]; then
    cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORDALE_TESTS=OFF >/dev/null
    cmake --build "$top/build/release" --target mordale -j 3 >/dev/null
  fi
fi

# How the scripts of tools/ configure and build a folder, sourced by
# run-tests.sh, run-host.sh and run-queues.sh, so that build/ is the same
# folder whichever of them makes it first.
#
# A new folder is made for Ninja (CMAKE_GENERATOR chooses another) and linked
# with lld, both from setup, with the tests configured; a folder configured
# before keeps what its cache holds. PANE_JOBS limits the build's parallelism
# on a shared machine (default: every core).
pane_jobs=${PANE_JOBS:-$(nproc)}

# The plain build's options: warnings are errors; line tables only (-g1),
# which keep the files and lines of a backtrace, for a fifth less build time
# than full debug information.
pane_plain_options=(-DPANE_WERROR=ON "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

# pane_configure DIR [CMAKE OPTIONS...]: configures the build folder DIR of
# the checkout at $root.
pane_configure() {
  local dir=$1; shift
  CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja} cmake -S "$root" -B "$dir" -DPANE_BUILD_TESTS=ON -DPANE_LINKER=lld "$@" >/dev/null
}

# pane_build DIR [TARGETS...]: builds those targets of DIR (every one without).
pane_build() {
  local dir=$1; shift
  if (($#)); then
    cmake --build "$dir" -j"$pane_jobs" --target "$@"
  else
    cmake --build "$dir" -j"$pane_jobs"
  fi
}

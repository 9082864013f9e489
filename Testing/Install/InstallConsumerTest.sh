#!/usr/bin/env bash
# Installs the built project into a fresh prefix, then configures, builds and runs the consumer
# host against that prefix alone with find_package, as a game's own build would, with the
# repository's example ini.
#
#   InstallConsumerTest.sh BUILD_DIR SOURCE_DIR CXX_COMPILER [COMPILER_LAUNCHER]
set -euo pipefail

BUILD_DIR=${1:?usage: $0 BUILD_DIR SOURCE_DIR CXX_COMPILER [COMPILER_LAUNCHER]}
SOURCE_DIR=${2:?}
CXX=${3:?}
LAUNCHER=${4:-}

WORK=$(mktemp -d /tmp/kovo-install-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
PREFIX="$WORK/prefix"
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$BUILD_DIR" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 || { cat "$WORK/install.log"; fail "cmake --install failed"; }

for file in lib/cmake/KovoOnline/KovoOnlineConfig.cmake lib/cmake/KovoOnline/KovoOnlineConfigVersion.cmake \
    lib/libCore.so lib/libOnlineSubsystemKovo.so lib/libVoiceChatPlugin.so lib/libQoKovoProfile.so \
    include/Kovo/Core/CoreMinimal.h include/Kovo/OnlineSubsystemKovo/OnlineSubsystemKovo.h; do
  [ -e "$PREFIX/$file" ] || fail "the install has no $file"
done
for extra in "$PREFIX"/lib/libKovoTesting.so "$PREFIX"/bin/KovoHost "$PREFIX"/bin/KovoDevBackend; do
  [ -e "$extra" ] && fail "the install holds $(basename "$extra"), which is not for consumers"
done
# The package must stand alone: nothing in it may point back into the source or build tree.
if grep -rl -F -e "$SOURCE_DIR" -e "$BUILD_DIR" "$PREFIX/lib/cmake" >/dev/null; then
  fail "the installed package refers to the source or build folder: $(grep -rl -F -e "$SOURCE_DIR" -e "$BUILD_DIR" "$PREFIX/lib/cmake")"
fi

configure=(cmake -S "$SOURCE_DIR/Testing/Install/ConsumerHost" -B "$WORK/build" -G Ninja
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_CXX_COMPILER="$CXX")
if [ -n "$LAUNCHER" ]; then configure+=(-DCMAKE_CXX_COMPILER_LAUNCHER="$LAUNCHER"); fi
"${configure[@]}" >"$WORK/configure.log" 2>&1 || { cat "$WORK/configure.log"; fail "the consumer did not configure"; }
cmake --build "$WORK/build" >"$WORK/build.log" 2>&1 || { cat "$WORK/build.log"; fail "the consumer did not build"; }

# The repository's example ini is what a game starts from: it must load without a complaint.
status=0
(cd "$WORK" && "$WORK/build/ConsumerHost" "$SOURCE_DIR/Config/ExampleEngine.ini") >"$WORK/run.log" 2>&1 || status=$?
[ "$status" = 0 ] || { tail -n 30 "$WORK/run.log"; fail "the consumer host exited with $status"; }
grep -q '^ConsumerHost: KOVO subsystem ready' "$WORK/run.log" || { cat "$WORK/run.log"; fail "the consumer host did not report its subsystem"; }
if grep -E 'LogConfig|Warning:|Error:' "$WORK/run.log"; then fail "the example ini drew warnings or errors"; fi
echo "ok: installed into a fresh prefix; the consumer host built with find_package and ran"

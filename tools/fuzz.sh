#!/bin/sh
# A long fuzz run: damaged saved states, preset files and typed preset names
# through the product's restore, import and save paths, with a time bound on
# every input. Prints inputs, accepted, refused and failures per target and
# mutation family; failing inputs are kept in <build>/fuzz-failures/.
#
#   tools/fuzz.sh [INPUTS_PER_FAMILY] [--asan]
#
# INPUTS_PER_FAMILY defaults to 100000 (13 families: 1.3 million inputs).
# --asan builds in build-asan/ with the address and undefined-behaviour
# sanitizers. LUMISOLA_TEST_SEED sets the seed.
set -eu
cd "$(dirname "$0")/.."

inputs=100000
build=build
sanitize=OFF
for arg in "$@"; do
    case "$arg" in
        --asan) build=build-asan; sanitize=ON ;;
        *[!0-9]* | "") echo "usage: tools/fuzz.sh [INPUTS_PER_FAMILY] [--asan]" >&2; exit 2 ;;
        *) inputs="$arg" ;;
    esac
done

tools/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DLUMISOLA_WERROR=ON -DLUMISOLA_ASAN="$sanitize"
cmake --build "$build" --parallel "$(nproc)" --target lumisola-fuzz
# Under the sanitizers every input is slower; the bound per input grows with it.
bound=5000
[ "$sanitize" = ON ] && bound=20000
exec "$build/tests/lumisola-fuzz" --inputs "$inputs" --bound-ms "$bound" --keep-failures "$build/fuzz-failures"

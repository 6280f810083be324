#!/usr/bin/env bash
# Builds host programs against the SDK the way an outside application does, and runs them. CTest calls
# it (tests/consumer/CMakeLists.txt), with CXX naming the compiler and CMAKE_GENERATOR the generator of
# the SDK's own build:
#
#   consumer.sh install <build dir> <prefix>
#       install the build tree's SDK afresh into <prefix>
#   consumer.sh headers <prefix> <work dir>
#       compile every installed header on its own under a strict host's warnings (and with clang-16 +
#       libc++ when CLANG names that compiler), check that it reaches nothing but the standard library
#       and the other installed headers, and print what the entry header costs a host file
#   consumer.sh cmake [--sdk-only] <prefix> <project dir> <work dir> <program> [arguments...]
#       configure <project dir> with the prefix on CMAKE_PREFIX_PATH, build it, run <program>
#   consumer.sh subproject [--sdk-only] <sdk source dir> <project dir> <work dir> <program>
#       configure <project dir>, which adds the SDK's sources with add_subdirectory, build it, run <program>
#   consumer.sh pkg-config <pkg-config dir> <source file> <work dir>
#       compile (strict warnings) and link <source file> with the flags of kestro-sdk.pc alone, run it
#
# The SDK's installed headers include no third-party header, so nothing of its dependencies belongs on a
# host's compile line: their definitions (spdlog's SPDLOG_*, fmt's FMT_*) would reach a host that uses
# another build of those libraries. The pkg-config mode checks that `pkg-config --cflags kestro-sdk`
# defines nothing; with --sdk-only, the cmake and subproject modes check the same of <program>'s compile
# lines, <program> being a host whose only library is the SDK and whose one definition of its own is
# KESTRO_PACKAGE_VERSION.
set -euo pipefail

# The warnings of a strict host, as errors.
STRICT=(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast -Werror)

# The files a compiler reads for a translation unit, one absolute path a line.
dependencies() {
    "$@" -M | paths
}

# The absolute paths of a make rule (what -M and -MD write), one a line.
paths() {
    tr ' \\' '\n\n' | grep '^/' | sort -u
}

# Fails, naming them, when the compiler options given after <what> define a macro other than the host's
# own KESTRO_PACKAGE_VERSION.
defines_nothing() {
    local what=$1 option foreign=()
    shift
    for option in "$@"; do
        [[ $option == -D* && $option != -DKESTRO_PACKAGE_VERSION=* ]] && foreign+=("$option")
    done
    if ((${#foreign[@]} > 0)); then
        echo "consumer: $what defines what only the SDK's own sources need: ${foreign[*]}" >&2
        return 1
    fi
    echo "consumer: $what defines nothing of the SDK's dependencies"
}

# The compile commands of <program>'s own sources in the build tree <work dir>, one a line.
compile_commands() {
    python3 - "$1/compile_commands.json" "$2" <<'PYTHON'
import json, shlex, sys
entries, program = json.load(open(sys.argv[1])), sys.argv[2]
for entry in entries:
    words = shlex.split(entry["command"])
    if words[words.index("-o") + 1].startswith(f"CMakeFiles/{program}.dir/"):
        print(entry["command"])
PYTHON
}

# Fails unless <program> was compiled, each of its compile lines defining nothing but the host's own.
program_defines_nothing() {
    local work=$1 program=$2 command words checked=0
    while IFS= read -r command; do
        read -ra words <<<"$command"
        defines_nothing "the compile line of $program (${words[-1]##*/})" "${words[@]}" || return 1
        checked=$((checked + 1))
    done < <(compile_commands "$work" "$program")
    if ((checked == 0)); then
        echo "consumer: $work/compile_commands.json has no compile line of $program" >&2
        return 1
    fi
}

# Seconds of the quickest of three runs of a command.
quickest() {
    local best="" start end took
    for _ in 1 2 3; do
        start=$(date +%s%N)
        "$@"
        end=$(date +%s%N)
        took=$(((end - start) / 1000000))
        [[ -z $best || $took -lt $best ]] && best=$took
    done
    printf '%d.%03d' $((best / 1000)) $((best % 1000))
}

mode=$1
shift
case $mode in
install)
    rm -rf "$2"
    cmake --install "$1" --prefix "$2"
    ;;
headers)
    include=$1/include work=$2
    rm -rf "$work" && mkdir -p "$work"
    # Every header of the C++ standard library that g++ 12 offers without extra libraries: what a
    # host-facing header may reach outside the prefix.
    printf '#include <%s>\n' algorithm any array atomic barrier bit bitset charconv chrono cmath compare \
        complex concepts condition_variable coroutine cstddef cstdint cstdio cstdlib cstring ctime deque \
        exception expected filesystem forward_list fstream functional future initializer_list \
        iomanip ios iosfwd iostream istream iterator latch limits list locale map memory memory_resource \
        mutex new numbers numeric optional ostream queue random ranges ratio regex scoped_allocator \
        semaphore set shared_mutex source_location span spanstream sstream stack stdexcept stop_token \
        streambuf string string_view syncstream system_error thread tuple type_traits typeindex typeinfo \
        unordered_map unordered_set utility valarray variant vector version >"$work/standard.cpp"
    dependencies "$CXX" -std=c++23 "$work/standard.cpp" >"$work/standard.deps"
    failed=0
    mapfile -t headers < <(cd "$include" && find kestro -name '*.hpp' | sort)
    # Each header on its own, so that each is shown to include what it needs.
    for header in "${headers[@]}"; do
        printf '#include <%s>\n' "$header" >"$work/one.cpp"
        if ! "$CXX" -std=c++23 "${STRICT[@]}" -I"$include" -fsyntax-only -MD -MF "$work/one.deps" \
            "$work/one.cpp"; then
            echo "consumer: $header is not clean under a strict host's warnings" >&2
            failed=1
            continue
        fi
        outside=$(paths <"$work/one.deps" | grep -v -e "^$include/" -e "^$work/" |
            grep -vxFf "$work/standard.deps" || true)
        if [[ -n $outside ]]; then
            echo "consumer: $header reaches beyond the standard library and the installed headers:" >&2
            echo "$outside" >&2
            failed=1
        fi
    done
    # All of them together with the other standard library.
    if [[ -n ${CLANG:-} ]]; then
        printf '#include <%s>\n' "${headers[@]}" >"$work/all.cpp"
        if ! "$CLANG" -std=c++2b -stdlib=libc++ "${STRICT[@]}" -I"$include" -fsyntax-only "$work/all.cpp"; then
            echo "consumer: the installed headers do not compile with $CLANG and libc++" >&2
            failed=1
        fi
    fi
    echo "consumer: ${#headers[@]} installed headers checked${CLANG:+, also with $CLANG + libc++}"

    # What the entry header costs a host file, beside a file that includes only the standard headers
    # that it and the headers it includes name.
    entry=kestro/host/orvo_sdk.hpp
    printf '#include <%s>\n' "$entry" >"$work/entry.cpp"
    dependencies "$CXX" -std=c++23 -I"$include" "$work/entry.cpp" | grep "^$include/" |
        xargs sed -n 's/^#include <\([a-z_]*\)>.*/#include <\1>/p' | sort -u >"$work/needed.cpp"
    entry_lines=$("$CXX" -std=c++23 -I"$include" -E "$work/entry.cpp" | wc -l)
    needed_lines=$("$CXX" -std=c++23 -E "$work/needed.cpp" | wc -l)
    entry_time=$(quickest "$CXX" -std=c++23 -I"$include" -fsyntax-only "$work/entry.cpp")
    needed_time=$(quickest "$CXX" -std=c++23 -fsyntax-only "$work/needed.cpp")
    echo "consumer: $entry: $entry_lines preprocessed lines, ${entry_time} s (g++ -fsyntax-only, best of 3)"
    echo "consumer: its $(wc -l <"$work/needed.cpp") standard headers alone: $needed_lines lines, ${needed_time} s"
    # The SDK's own text is a few hundred lines; anything more would be the implementation leaking in.
    if ((entry_lines - needed_lines > 2000)); then
        echo "consumer: $entry adds $((entry_lines - needed_lines)) lines to its standard headers" >&2
        failed=1
    fi
    exit $failed
    ;;
cmake)
    sdk_only=false
    if [[ $1 == --sdk-only ]]; then sdk_only=true && shift; fi
    prefix=$1 project=$2 work=$3 program=$4
    shift 4
    rm -rf "$work"
    cmake -S "$project" -B "$work" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
    cmake --build "$work"
    if $sdk_only; then program_defines_nothing "$work" "$program"; fi
    "$work/$program" "$@"
    ;;
subproject)
    sdk_only=false
    if [[ $1 == --sdk-only ]]; then sdk_only=true && shift; fi
    sdk=$1 project=$2 work=$3 program=$4
    rm -rf "$work"
    cmake -S "$project" -B "$work" -DKESTRO_SOURCE_DIR="$sdk" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
    # Four compilers at once, as the test's PROCESSORS property tells CTest.
    cmake --build "$work" --target "$program" --parallel 4
    if $sdk_only; then program_defines_nothing "$work" "$program"; fi
    "$work/$program"
    ;;
pkg-config)
    export PKG_CONFIG_PATH=$1
    source=$2 work=$3
    rm -rf "$work" && mkdir -p "$work"
    read -ra cflags <<<"$(pkg-config --cflags kestro-sdk)"
    defines_nothing "pkg-config --cflags kestro-sdk" "${cflags[@]}"
    pc_flags=$(pkg-config --cflags --libs kestro-sdk)
    read -ra flags <<<"$pc_flags"
    "$CXX" -std=c++23 "${STRICT[@]}" -DKESTRO_PACKAGE_VERSION="\"$(pkg-config --modversion kestro-sdk)\"" \
        -o "$work/consumer" "$source" "${flags[@]}"
    "$work/consumer"
    ;;
*)
    echo "consumer.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac

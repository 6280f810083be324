#!/usr/bin/env bash
# Builds host programs against the SDK installed from a build tree, the way an outside application
# does, and runs them. CTest calls it (tests/consumer/CMakeLists.txt):
#
#   consumer.sh install <build dir> <prefix>
#       install the build tree's SDK afresh into <prefix>
#   consumer.sh cmake <prefix> <c++ compiler> <project dir> <work dir> <program> [arguments...]
#       configure <project dir> with the prefix on CMAKE_PREFIX_PATH, build it, run <program>
#   consumer.sh pkg-config <prefix> <c++ compiler> <source file> <work dir> <pkg-config dir>
#       compile and link <source file> with the flags of kestro-sdk.pc alone, run it
set -euo pipefail

mode=$1
shift
case $mode in
install)
    rm -rf "$2"
    cmake --install "$1" --prefix "$2"
    ;;
cmake)
    prefix=$1 cxx=$2 project=$3 work=$4 program=$5
    shift 5
    rm -rf "$work"
    cmake -S "$project" -B "$work" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix"
    cmake --build "$work"
    "$work/$program" "$@"
    ;;
pkg-config)
    prefix=$1 cxx=$2 source=$3 work=$4
    export PKG_CONFIG_PATH=$5
    rm -rf "$work" && mkdir -p "$work"
    read -ra flags < <(pkg-config --cflags --libs kestro-sdk)
    "$cxx" -std=c++23 -o "$work/consumer" "$source" "${flags[@]}"
    "$work/consumer"
    ;;
*)
    echo "consumer.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac

#!/usr/bin/env bash
# Builds host programs against the SDK installed from a build tree, the way an outside application
# does, and runs them. CTest calls it (tests/consumer/CMakeLists.txt), with CXX naming the compiler
# and CMAKE_GENERATOR the generator of the SDK's own build:
#
#   consumer.sh install <build dir> <prefix>
#       install the build tree's SDK afresh into <prefix>
#   consumer.sh cmake <prefix> <project dir> <work dir> <program> [arguments...]
#       configure <project dir> with the prefix on CMAKE_PREFIX_PATH, build it, run <program>
#   consumer.sh pkg-config <pkg-config dir> <source file> <work dir>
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
    prefix=$1 project=$2 work=$3 program=$4
    shift 4
    rm -rf "$work"
    cmake -S "$project" -B "$work" -DCMAKE_PREFIX_PATH="$prefix"
    cmake --build "$work"
    "$work/$program" "$@"
    ;;
pkg-config)
    export PKG_CONFIG_PATH=$1
    source=$2 work=$3
    rm -rf "$work" && mkdir -p "$work"
    pc_flags=$(pkg-config --cflags --libs kestro-sdk)
    read -ra flags <<<"$pc_flags"
    "$CXX" -std=c++23 -o "$work/consumer" "$source" "${flags[@]}"
    "$work/consumer"
    ;;
*)
    echo "consumer.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac

#!/usr/bin/env bash
# Configures a project that adds the tree with add_subdirectory and builds the
# system layer's message library, whose sources include headers generated at
# build time: every generated file must land below the tree's own binary
# folder, where its include paths look, and nothing of the tree's beside it.
# usage: subproject-build.sh SOURCE_DIR CMAKE C_COMPILER CXX_COMPILER
set -euo pipefail
tree=$1 cmake=$2 cc=$3 cxx=$4
outer="$WYV_TEST_TMP/outer"
# The compiler cache as the make targets set it up, unless set otherwise.
export CCACHE_DIR=${CCACHE_DIR:-${WYV_CCACHE_DIR:-}} CCACHE_BASEDIR=${CCACHE_BASEDIR:-$tree} \
       CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1} CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
[ -n "$CCACHE_DIR" ] || unset CCACHE_DIR
"$cmake" -S "$tree/tests/cmake/subproject" -B "$outer" -G Ninja -DWYV_TREE="$tree" \
         -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DWYV_TESTS=OFF -DWYV_BENCH=OFF > "$outer.log" 2>&1 ||
  { cat "$outer.log"; exit 1; }
# Two jobs: the rest of the suite runs beside it.
"$cmake" --build "$outer" --target wyv_sys_message -j 2
if [ -e "$outer/generated" ]; then
  echo "subproject: files were generated outside the tree's binary folder:" >&2
  find "$outer/generated" -type f >&2
  exit 1
fi

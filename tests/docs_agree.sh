#!/usr/bin/env bash
# The manual pages and the Windows README.txt name the options and
# commands the programs' --help names, and no others; every program's
# --version gives the project's version.
#   tests/docs_agree.sh BIN_DIR SOURCE_DIR VERSION
set -u
bin=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
version=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Long options and "-x," short ones, one a line.
options() { grep -oE -- '(--[a-z][a-z-]*|(^|[ [])-[a-z][],| ])' | grep -oE -- '-+[a-z-]+' | sort -u; }
# A manual page as text: roff's \- is a plain hyphen.
page() { sed -e 's/\\-/-/g' "$src/docs/man/$1.1"; }

sigtool_commands=$("$bin/quil-sigtool" --help | sed -n '/^Commands:/,/^$/p' |
                   grep -oE '^  [a-z]+' | tr -d ' ')
[ -n "$sigtool_commands" ] || fail "quil-sigtool --help lists no commands"
help_of() {
  "$bin/$1" --help
  if [ "$1" = quil-sigtool ]; then
    for c in $sigtool_commands; do "$bin/quil-sigtool" "$c" --help; done
  fi
}

declare -A help
for p in quil quil-scan quil-sigtool; do
  out=$("$bin/$p" --version 2>&1 | head -1)
  [ "$out" = "$p $version" ] || fail "$p --version: $out"
  help[$p]=$(help_of "$p" | options)
done
all_help=$(printf '%s\n' "${help[@]}" | sort -u)
# Named by the documents but not by --help: the pages refer to each
# other's programs, so any program's option counts.
unknown() { comm -13 <(echo "$all_help") -; }

for p in quil quil-scan quil-sigtool; do
  man=$(page "$p" | options)
  missing=$(comm -23 <(echo "${help[$p]}") <(echo "$man"))
  [ -z "$missing" ] || fail "$p(1) lacks $(echo $missing)"
  extra=$(echo "$man" | unknown)
  [ -z "$extra" ] || fail "$p(1) names what no --help does: $(echo $extra)"
done
for c in $sigtool_commands; do
  page quil-sigtool | grep -q "^\.B quil-sigtool $c\$" ||
    fail "quil-sigtool(1) lacks the command $c in its synopsis"
done

extra=$(options <"$src/packaging/windows/README.txt.in" | unknown)
[ -z "$extra" ] || fail "README.txt names what no --help does: $(echo $extra)"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "docs_agree: all passed"

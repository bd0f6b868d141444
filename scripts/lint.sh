#!/usr/bin/env bash
# The committed .clang-format (as a dry run that fails on any difference) over every C++ file,
# and the committed .clang-tidy over the launcher's sources, warnings as errors. Needs the
# compile commands of build/ and build-windows/.
set -euo pipefail
cd "$(dirname "$0")/.."

# The floors of src/ as the README's map of src/ describes them: a file includes only its own
# floor's headers and those of the floors below it.
declare -A floor=([platform]=0 [common]=1 [environment]=2 [interpreter]=2 [launcher]=3)
floors_kept=true
while IFS= read -r file; do
  own="${file#src/}"
  own="${own%%/*}"
  while IFS= read -r included; do
    target="${included%%/*}"
    [[ -n "${floor[$target]:-}" && "$target" != "$own" ]] || continue
    if ((floor[$target] >= floor[$own])); then
      echo "lint: $file includes $included, from a floor that is not below $own/" >&2
      floors_kept=false
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files 'src/*.cpp' 'src/*.h')
$floors_kept

git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

git ls-files 'src/*.cpp' | grep -v '_win32\.cpp$' |
  xargs -P "$(nproc)" -n 1 clang-tidy -p build --quiet --warnings-as-errors='*' 2> /dev/null

# The Windows file through the cross build's flags, with clang's own intrinsics in place of
# gcc's.
mingw_includes=()
while read -r folder; do
  mingw_includes+=("--extra-arg=-isystem$folder")
done < <(echo | x86_64-w64-mingw32-g++-posix -E -x c++ - -v 2>&1 |
         sed -n '/#include <...> search starts here:/,/End of search list./p' | grep '^ ' |
         grep -v -E '/include$|include-fixed' | sed 's/^ //')
mingw_includes+=("--extra-arg=-isystem/usr/x86_64-w64-mingw32/include")
git ls-files 'src/*_win32.cpp' |
  xargs -n 1 clang-tidy -p build-windows --quiet --warnings-as-errors='*' \
        --extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++ "${mingw_includes[@]}" \
        2> /dev/null
echo "lint: the floors kept, clang-format and clang-tidy clean"

#!/usr/bin/env bash
# Lints the harness as lintr lints the package: shellcheck over every shell
# script (every level of finding, following what each sources) and pyflakes over
# the Python, both at zero. The files are those the suites test: the work
# tree less what git ignores.
set -u
cd "$(dirname "$0")/../.." || exit 1
tracked() { git ls-files --cached --others --exclude-standard -- "$@"; }
mapfile -t scripts < <(tracked '*.sh' .ci/run)
mapfile -t python < <(tracked '*.py')
status=0
shellcheck --external-sources "${scripts[@]}" || status=1
pyflakes3 "${python[@]}" || status=1
echo "shellcheck read ${#scripts[@]} scripts, pyflakes ${#python[@]} Python files"
exit $status

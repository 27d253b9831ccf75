#!/usr/bin/env bash
# Lints the harness as lintr lints the package: shellcheck over every shell
# script (every level of finding, following what each sources) and pyflakes over
# the Python, both at zero; and every test command the pages give must name
# suites that dev/test.sh has (build/suites/suites.txt, which it writes
# before any suite runs). The files are those the suites test: the work
# tree less what git ignores.
set -u
cd "$(dirname "$0")/../.." || exit 1
tracked() { git ls-files --cached --others --exclude-standard -- "$@"; }
mapfile -t scripts < <(tracked '*.sh' .ci/run)
mapfile -t python < <(tracked '*.py')
status=0
shellcheck --external-sources "${scripts[@]}" || status=1
pyflakes3 "${python[@]}" || status=1
mapfile -t pages < <(tracked '*.md' '*.Rmd')
python3 dev/suites/page_commands.py build/suites/suites.txt "${pages[@]}" || status=1
echo "shellcheck read ${#scripts[@]} scripts, pyflakes ${#python[@]} Python files, and the test commands of ${#pages[@]} pages"
exit $status

#!/usr/bin/env bash
# Script Name: {{script_name}}
# What it does: {{description}}
set -euo pipefail

usage() {
    echo "usage: $(basename "$0") ..." >&2
    exit 2
}

main() {
    :
}

main "$@"

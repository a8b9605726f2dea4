#!/usr/bin/env bash
# Installs the Debian packages the project needs, configures and builds it in
# build/ (the program, MakerServices, the tests and the benchmarks), then runs
# the demo (scripts/demo.sh; arguments are passed on, e.g. --auto).
# ORVANE_JOBS caps the parallel build jobs (default: every core).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
JOBS="${ORVANE_JOBS:-$JOBS}"
install_packages
configure_build "$ROOT/build"
exec "$ROOT/scripts/demo.sh" "$@"

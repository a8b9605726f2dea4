#!/usr/bin/env bash
# Installs what the project needs, builds it and runs the download manager.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
configure_build "$ROOT/build"
exec "$ROOT/scripts/demo.sh"

# Sourced by demo.sh: the clicks of --auto, one function per windowed road.
auto_install() { :; }
auto_update() { :; }
auto_uninstall() { :; }

#!/bin/sh
# Runs a test program in a network namespace of its own where only loopback is up, so the
# streaming tests' multicast discovery and TCP ports never meet the machine's network.
exec unshare -rn sh -c 'ip link set lo up && exec "$0" "$@"' "$@"

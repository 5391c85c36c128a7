#!/bin/sh
# Runs a test program in a network namespace of its own with every interface down, loopback
# included, so multicast cannot come back.
exec unshare -rn "$@"

#!/usr/bin/env bash
# The modules' decisions (what differs, what is sent, what fails) against a stand-in for
# atconfig-cli, with Debian's pytest.
set -u
export PATH=/usr/sbin:/usr/bin:/sbin:/bin PYTHONDONTWRITEBYTECODE=1
cd "$ATCONFIG_SOURCE_DIR/ansible/ansible_collections/atconfig/modules" || exit 1
exec /usr/bin/python3 -m pytest -p no:cacheprovider -q tests/unit

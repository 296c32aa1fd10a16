"""ansible-test sanity with Debian's own linters instead of pinned packages from PyPI.

ansible-test gives every sanity test that has requirements a virtual environment of its own
and fills it with pip. Without access to PyPI this runs each of them in an environment that
sees the system's site packages instead (pylint, yamllint, pycodestyle, voluptuous, Jinja2
and PyYAML from Debian), made once in ATCONFIG_SANITY_VENVS. Arguments as for ansible-test.
"""
import importlib
import json
import os
import sys

# Debian's ansible-core carries ansible-test for its own Python.
from ansible_test._internal import main as ansible_test_main
from ansible_test._internal.host_configs import VirtualPythonConfig
from ansible_test._internal.venv import create_virtual_environment

sanity = importlib.import_module('ansible_test._internal.commands.sanity')
sanity_import = importlib.import_module('ansible_test._internal.commands.sanity.import')
sanity_mypy = importlib.import_module('ansible_test._internal.commands.sanity.mypy')

VENVS = os.environ['ATCONFIG_SANITY_VENVS']


def system_site_venv(args, python, name, coverage=False, minimize=False):
    del coverage, minimize  # nothing is installed
    path = os.path.join(VENVS, name, python.version)
    marker = os.path.join(path, 'marker.txt')
    if not os.path.exists(marker):
        if not create_virtual_environment(args, python, path, system_site_packages=True, pip=False):
            return None
        try:
            import yaml
            libyaml = hasattr(yaml, 'CSafeLoader')
        except ImportError:
            libyaml = None
        with open(os.path.join(path, 'meta.yaml.json'), 'w') as f:
            json.dump(libyaml, f)
        open(marker, 'w').close()
    return VirtualPythonConfig(version=python.version, path=os.path.join(path, 'bin', 'python'))


if not all(hasattr(m, 'create_sanity_virtualenv') for m in (sanity, sanity_import, sanity_mypy)):
    sys.exit('sanity_local: this ansible-test has no create_sanity_virtualenv to replace')
for m in (sanity, sanity_import, sanity_mypy):
    m.create_sanity_virtualenv = system_site_venv
ansible_test_main(sys.argv)

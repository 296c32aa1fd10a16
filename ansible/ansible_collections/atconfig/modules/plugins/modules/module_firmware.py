#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: module_firmware
short_description: Upgrade the firmware of an AT-command module when its version differs
version_added: 1.0.0
description:
  - Finds the module by a search and compares the version it reports with I(version).
  - When they differ, upgrades it with C(atconfig-cli upgrade) (its own BOOTP and TFTP server on
    the host that runs the task), then searches until the module reports I(version).
author:
  - atconfig developers (@atconfig)
extends_documentation_fragment:
  - atconfig.modules.cli
attributes:
  check_mode:
    support: full
    description: Reports whether the module would be upgraded; nothing is sent but the search.
  diff_mode:
    support: full
    description: Returns the version before and after.
  platform:
    support: full
    platforms: posix
    description: Runs C(atconfig-cli) on a Linux host (the site's jump host).
options:
  mac:
    description: The module's MAC address, 12 hexadecimal digits.
    type: str
  ip:
    description:
      - The module's IPv4 address (also sent the search word directly). With I(mac), the
        module must report both.
    type: str
  version:
    description: The version the module must report, as its search answer spells it.
    type: str
    required: true
  file:
    description:
      - The firmware file on the host that runs the task (a 4-byte tag, then the image).
    type: path
    required: true
  local_ip:
    description:
      - The local address the module reaches during the upgrade (by default the one that heard
        its search answer).
    type: str
  verify_timeout:
    description:
      - How long to wait, in seconds, for the module to report I(version) after the upgrade;
        C(0) does not wait.
    type: int
    default: 60
notes:
  - The upgrade binds ports 9, 67 and 69 on the host that runs the task; run it as root or as a
    member of the group C(atconfig).
'''

EXAMPLES = r'''
- name: Firmware of the site's modules
  atconfig.modules.module_firmware:
    mac: "{{ module_mac }}"
    version: V2.2.0
    file: /srv/firmware/io-2.2.0.bin
  delegate_to: "{{ site_jump_host }}"
  throttle: 8
'''

RETURN = r'''
mac:
  description: The module's MAC address.
  returned: when the module was found
  type: str
  sample: 02A0B1C2D3E4
ip:
  description: The module's address.
  returned: when the module was found
  type: str
version_before:
  description: The version the module reported first.
  returned: when the module was found
  type: str
  sample: V2.1.7
version:
  description: The version the module reports at the end (after an upgrade, the wanted one).
  returned: success, unless the upgrade ran with I(verify_timeout=0)
  type: str
  sample: V2.2.0
upgrade:
  description: The upgrade's result as atconfig-cli reports it (C(result), C(step), C(seconds)).
  returned: when an upgrade ran
  type: dict
rc:
  description: The exit status of C(atconfig-cli) when the task failed.
  returned: failure
  type: int
'''

import time

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.atconfig.modules.plugins.module_utils.atconfig_cli import (
    RC_MACHINE, RC_NO_REPLY, RC_USAGE, AtconfigCli, CliError, common_argument_spec, find_entry,
    normalize_mac)


def search(module, cli, mac, ip):
    """The module's search answer, or None."""
    rc, found, err = cli.run_json(['search', '--wait', str(module.params['search_wait'])] +
                                  cli.target_args([ip] if ip else []))
    if rc in (RC_USAGE, RC_MACHINE):
        raise cli.error(rc, err, 'the search failed')
    return find_entry(found, mac=mac, ip=ip)


def main():
    argument_spec = common_argument_spec()
    argument_spec.update(
        mac=dict(type='str'),
        ip=dict(type='str'),
        version=dict(type='str', required=True),
        file=dict(type='path', required=True),
        local_ip=dict(type='str'),
        verify_timeout=dict(type='int', default=60),
    )
    module = AnsibleModule(argument_spec=argument_spec, required_one_of=[('mac', 'ip')],
                           supports_check_mode=True)
    p = module.params
    mac = None
    if p['mac'] is not None:
        mac = normalize_mac(p['mac'])
        if not mac:
            module.fail_json(msg='mac: "%s" is no MAC address (12 hexadecimal digits)' % p['mac'])
    cli = AtconfigCli(module)
    cli.check_installed()
    try:
        found = search(module, cli, mac, p['ip'])
        if not found:
            raise CliError('no answer from %s' % (mac or p['ip']), RC_NO_REPLY, '', '', cli.calls[-1])
        mac, ip, before = normalize_mac(found['mac']), found['ip'], found.get('version', '')
        result = dict(mac=mac, ip=ip, version_before=before, version=before, changed=before != p['version'])
        if module._diff:
            result['diff'] = dict(before=dict(version=before), after=dict(version=p['version']))
        if not result['changed']:
            module.exit_json(**result)
        if module.check_mode:
            result['msg'] = 'would upgrade %s from %s to %s' % (mac, before, p['version'])
            module.exit_json(**result)

        args = ['upgrade', '--mac', mac, '--file', p['file'], '--search-wait', str(p['search_wait'])]
        args += cli.target_args([ip])
        if p['local_ip']:
            args += ['--local-ip', p['local_ip']]
        rc, answer, err = cli.run_json(args)
        done = find_entry(answer, mac=mac) if answer else None
        if done:
            result['upgrade'] = dict((k, done.get(k)) for k in ('result', 'step', 'seconds'))
        if rc != 0 or not done or done.get('result') != 'ok':
            what = 'upgrade of %s: %s' % (mac, done.get('result')) if done else 'upgrade of %s' % mac
            if done and done.get('step'):
                what += ' at step "%s"' % done['step']
            module.fail_json(msg='%s; %s' % (what, cli.error(rc, err, 'exit status %d' % rc).msg),
                             rc=rc, stderr=err, **result)

        deadline = time.time() + p['verify_timeout']
        now = None
        while p['verify_timeout'] > 0:
            now = search(module, cli, mac, None)
            if now and now.get('version') == p['version']:
                break
            if time.time() >= deadline:
                seen = 'reports %s' % now.get('version') if now else 'does not answer'
                module.fail_json(msg='%s %s %d s after the upgrade, not %s'
                                 % (mac, seen, p['verify_timeout'], p['version']), rc=RC_NO_REPLY, **result)
            time.sleep(1)
        if p['verify_timeout'] > 0:
            result['version'] = p['version']
        else:
            del result['version']
        module.exit_json(**result)
    except CliError as e:
        e.fail(module)


if __name__ == '__main__':
    main()

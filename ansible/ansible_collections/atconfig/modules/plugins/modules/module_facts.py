#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: module_facts
short_description: Find AT-command modules and read their parameters as facts
version_added: 1.0.0
description:
  - Searches for modules (by broadcast on every local network, and at I(search_targets)) and
    reads every catalogue command of the modules found, or of the ones named by I(mac) or I(ip).
  - Sets C(ansible_facts.atconfig_modules), one entry per module keyed by its MAC address.
  - Changes nothing on the modules.
author:
  - atconfig developers (@atconfig)
extends_documentation_fragment:
  - atconfig.modules.cli
attributes:
  check_mode:
    support: full
    description: Runs as usual; it only reads.
  diff_mode:
    support: none
    description: Changes nothing, so there is no difference to show.
  facts:
    support: full
    description: Sets C(ansible_facts.atconfig_modules).
  platform:
    support: full
    platforms: posix
    description: Runs C(atconfig-cli) on a Linux host (the site's jump host).
options:
  mac:
    description:
      - Only these modules, by MAC address. The task fails when one does not answer.
    type: list
    elements: str
    default: []
  ip:
    description:
      - Only these modules, by IPv4 address (also sent the search word directly). The task fails
        when one does not answer.
    type: list
    elements: str
    default: []
  query:
    description:
      - Read the modules' parameters. With C(false) only the search runs (MAC, address, name,
        version), which is much faster.
    type: bool
    default: true
  commands:
    description:
      - Only these catalogue commands are read (all of them by default).
    type: list
    elements: str
    default: []
'''

EXAMPLES = r'''
- name: Every module the jump host hears
  atconfig.modules.module_facts:
  delegate_to: "{{ site_jump_host }}"

- name: One module, its network settings only
  atconfig.modules.module_facts:
    mac: "{{ module_mac }}"
    commands: [IPCFG, MODNAME]

- name: Modules behind a router, search only
  atconfig.modules.module_facts:
    search_targets: [10.20.0.255]
    query: false

- ansible.builtin.debug:
    msg: "{{ item.key }} runs {{ item.value.version }}"
  loop: "{{ ansible_facts.atconfig_modules | dict2items }}"
'''

RETURN = r'''
ansible_facts:
  description: The facts.
  returned: always
  type: dict
  contains:
    atconfig_modules:
      description:
        - One entry per module, keyed by its MAC address (12 upper-case hexadecimal digits). A
          second module answering with the same MAC gets the key C(MAC@IP) and a warning.
      type: dict
      sample:
        02A0B1C2D3E4:
          mac: 02A0B1C2D3E4
          ip: 10.20.1.11
          name: pump 11
          version: V2.1.7
          binding: 10.20.1.2
          parameters: {"IPCFG": "STATIC,10.20.1.11,255.255.255.0,10.20.1.1", "MODNAME": "\"pump 11\""}
          unanswered: []
      contains:
        mac:
          description: The MAC address.
          type: str
        ip:
          description: The address the module answered from.
          type: str
        name:
          description: The name in the module's search answer.
          type: str
        version:
          description: The firmware version in the module's search answer.
          type: str
        binding:
          description: The local address of the jump host that heard the module.
          type: str
        parameters:
          description:
            - Command word to the command's whole value text, as the export file and
              I(params) of M(atconfig.modules.module_params) write it (not when I(query=false)).
          type: dict
        unanswered:
          description: Commands read without a successful answer (refused or timed out).
          type: list
          elements: str
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.atconfig.modules.plugins.module_utils.atconfig_cli import (
    RC_NO_REPLY, AtconfigCli, CliError, common_argument_spec, join_values, normalize_mac)


def module_entry(found, with_params):
    entry = dict(mac=normalize_mac(found.get('mac')) or found.get('mac', ''),
                 ip=found.get('ip', ''), name=found.get('name', ''),
                 version=found.get('version', ''), binding=found.get('local', ''))
    if with_params:
        params, unanswered = {}, []
        for c in found.get('commands') or []:
            if c.get('status') != 'ok':
                unanswered.append(c['command'])
            elif c.get('values'):
                params[c['command']] = join_values(c['values'])
        entry.update(parameters=params, unanswered=unanswered)
    return entry


def facts_of(module, answer, with_params):
    facts = {}
    for found in answer or []:
        entry = module_entry(found, with_params)
        key = entry['mac']
        if key in facts:
            module.warn('modules %s and %s answer with the same MAC %s' % (facts[key]['ip'], entry['ip'], key))
            key = '%s@%s' % (key, entry['ip'])
        facts[key] = entry
    return facts


def main():
    argument_spec = common_argument_spec()
    argument_spec.update(
        mac=dict(type='list', elements='str', default=[]),
        ip=dict(type='list', elements='str', default=[]),
        query=dict(type='bool', default=True),
        commands=dict(type='list', elements='str', default=[]),
    )
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    p = module.params
    macs = []
    for given in p['mac']:
        mac = normalize_mac(given)
        if not mac:
            module.fail_json(msg='mac: "%s" is no MAC address (12 hexadecimal digits)' % given)
        macs.append(mac)
    named = bool(macs or p['ip'])
    cli = AtconfigCli(module)
    cli.check_installed()
    wait = str(p['search_wait'])
    try:
        if p['query']:
            args = ['query', '--search-wait', wait] + cli.target_args(p['ip'])
            if named:
                for mac in macs:
                    args += ['--mac', mac]
                for ip in p['ip']:
                    args += ['--ip', ip]
            else:
                args.append('--all')
            if p['commands']:
                args += ['--commands', ','.join(p['commands'])]
        else:
            args = ['search', '--wait', wait] + cli.target_args(p['ip'])
        rc, answer, err = cli.run_json(args)
        if answer is None:
            if rc == RC_NO_REPLY and not named:
                module.warn('no module answered the search')
                module.exit_json(changed=False, ansible_facts=dict(atconfig_modules={}))
            raise cli.error(rc, err, 'atconfig-cli %s ended with status %d' % (args[0], rc))
        facts = facts_of(module, answer, p['query'])
        if not p['query'] and named:
            # The search lists every module it heard: keep the named ones, all of them.
            facts = dict((k, v) for k, v in facts.items() if v['mac'] in macs or v['ip'] in p['ip'])
            absent = [m for m in macs if not any(v['mac'] == m for v in facts.values())]
            absent += [i for i in p['ip'] if not any(v['ip'] == i for v in facts.values())]
            if absent:
                raise CliError('no answer from %s' % ', '.join(absent), RC_NO_REPLY, '', err, cli.calls[-1])
        if rc != 0:
            module.warn('atconfig-cli %s ended with status %d: %s' % (args[0], rc, err.strip()))
        module.exit_json(changed=False, ansible_facts=dict(atconfig_modules=facts))
    except CliError as e:
        e.fail(module)


if __name__ == '__main__':
    main()

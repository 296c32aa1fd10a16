#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: module_params
short_description: Bring the parameters of AT-command modules to given values
version_added: 1.0.0
description:
  - Reads the named commands of one module (by I(mac) or I(ip)), or of several (I(modules)),
    compares them with the wanted values and sends set orders only for the commands that
    differ, then reads each of them back.
  - The values come from I(params) (command word to value) and from a I(golden) file in the
    export format of atconfig; a value in I(params) overrides the golden file's.
  - Runs C(atconfig-cli apply) once for all modules of the task, so a whole site can be
    brought to its values by one task.
  - Before a module is changed its current values are saved to a rollback file in
    I(snapshot_dir) (C(atconfig-cli import FILE --mac MAC) restores them).
author:
  - atconfig developers (@atconfig)
extends_documentation_fragment:
  - atconfig.modules.cli
attributes:
  check_mode:
    support: full
    description: Compares only; no set order is sent and no rollback file written.
  diff_mode:
    support: full
    description: Returns the current and the wanted value of every command of the task, per module.
  platform:
    support: full
    platforms: posix
    description: Runs C(atconfig-cli) on a Linux host (the site's jump host).
options:
  mac:
    description:
      - The module's MAC address, 12 hexadecimal digits (separators C(:) and C(-) are allowed).
      - Mutually exclusive with I(modules).
    type: str
  ip:
    description:
      - The module's IPv4 address. Alone, the module's MAC is looked up by a search first;
        with I(mac), which names the module, it is only an address the search word also goes to.
      - Mutually exclusive with I(modules).
    type: str
  params:
    description:
      - Command word to value. A value is the command's whole value text as the export file
        writes it (C(STATIC,10.0.0.5,255.255.255.0,10.0.0.1)), a number, or a list of the
        command's parameters (quoted as needed by this module).
      - Quote C(ON), C(OFF), C(YES) and C(NO) in YAML; booleans are refused.
      - With I(modules) these values go to every module, each entry's own I(params) override them.
    type: dict
    default: {}
  golden:
    description:
      - A file in the export format of atconfig (as C(atconfig-cli export) writes it) with values
        for every module of the task. Its read-only commands are left out.
    type: path
  modules:
    description:
      - Several modules in one task, each by MAC with values of its own.
    type: list
    elements: dict
    suboptions:
      mac:
        description: The module's MAC address.
        type: str
        required: true
      params:
        description: Command word to value for this module, as I(params).
        type: dict
        default: {}
  snapshot_dir:
    description:
      - Folder on the host that runs the task that keeps the rollback files
        (C(MAC_date_time.txt)). Without it they are written to a temporary folder and removed.
    type: path
'''

EXAMPLES = r'''
- name: Address and name of one module
  atconfig.modules.module_params:
    mac: 02A0B1C2D3E4
    params:
      IPCFG: STATIC,10.20.1.11,255.255.255.0,10.20.1.1
      MODNAME: pump 11
      NTP: [ "ON", pool.example, UTC+1 ]
    snapshot_dir: /var/lib/atconfig/rollback
  delegate_to: "{{ site_jump_host }}"

- name: The site's common settings on one module found by its address
  atconfig.modules.module_params:
    ip: 10.20.1.11
    golden: /etc/atconfig/site-golden.txt

- name: A whole site in one task
  atconfig.modules.module_params:
    golden: /etc/atconfig/site-golden.txt
    modules: "{{ site_modules }}"
  check_mode: true
  diff: true
'''

RETURN = r'''
modules:
  description: Every module of the task with the outcome of each of its commands.
  returned: when the modules were found
  type: list
  elements: dict
  contains:
    mac:
      description: The module's MAC address.
      type: str
      sample: 02A0B1C2D3E4
    ip:
      description: The address the module answered from.
      type: str
      sample: 10.20.1.11
    changed:
      description: Whether a set order changed this module.
      type: bool
    snapshot:
      description: The rollback file written before the module was changed (only with I(snapshot_dir)).
      type: str
    commands:
      description:
        - Per command its status (C(equal), C(differs), C(verified), C(fail), C(timeout),
          C(no-reply), C(unsent)), the C(current) value before, the C(target) and the module's C(reply).
      type: list
      elements: dict
      sample: [{"command": "MODNAME", "status": "verified", "current": "old", "target": "pump 11"}]
mac:
  description: The module's MAC address (one module only).
  returned: when one module was named
  type: str
ip:
  description: The module's address (one module only).
  returned: when one module was named
  type: str
commands:
  description: The commands of the one module, as in I(modules).
  returned: when one module was named
  type: list
  elements: dict
set_orders:
  description: How many set orders were sent.
  returned: always
  type: int
  sample: 2
rc:
  description: The exit status of C(atconfig-cli) when the task failed.
  returned: failure
  type: int
'''

import os
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.atconfig.modules.plugins.module_utils.atconfig_cli import (
    RC_MACHINE, RC_NO_REPLY, RC_REFUSED, RC_USAGE, AtconfigCli, CliError, common_argument_spec,
    find_entry, merge_params, normalize_mac, plan_csv, value_text)

# Statuses of apply: settled, changed, and the ones that fail the task.
SETTLED = ('equal',)
CHANGED = ('verified',)
REFUSED = ('fail',)


def wanted_rows(module):
    """(mac or None, ip or None, {word: value text}) per module of the task."""
    p = module.params
    entries = []
    if p['modules']:
        seen = set()
        for i, m in enumerate(p['modules']):
            mac = normalize_mac(m['mac'])
            if not mac:
                module.fail_json(msg='modules[%d].mac: "%s" is no MAC address (12 hexadecimal digits)'
                                 % (i, m['mac']))
            if mac in seen:
                module.fail_json(msg='modules[%d].mac: %s is named twice' % (i, mac))
            seen.add(mac)
            entries.append((mac, None, merge_params(p['params'], m['params'])))
    else:
        mac = None
        if p['mac'] is not None:
            mac = normalize_mac(p['mac'])
            if not mac:
                module.fail_json(msg='mac: "%s" is no MAC address (12 hexadecimal digits)' % p['mac'])
        entries.append((mac, p['ip'], merge_params(p['params'], {})))
    rows = []
    for mac, ip, values in entries:
        texts = {}
        for word, value in values.items():
            try:
                texts[word] = value_text(word, value)
            except ValueError as e:
                module.fail_json(msg='params: %s' % e)
        rows.append((mac, ip, texts))
    if not p['golden'] and not any(texts for _m, _i, texts in rows):
        module.fail_json(msg='nothing to compare: give params or golden')
    return rows


def resolve_mac(module, cli, ip):
    """The MAC of the module answering from IP, by a search."""
    rc, doc, err = cli.run_json(['search', '--wait', str(module.params['search_wait'])] + cli.target_args([ip]))
    if rc in (RC_USAGE, RC_MACHINE):
        raise cli.error(rc, err, 'the search failed')
    entry = find_entry(doc, ip=ip)
    if not entry:
        raise CliError('no module answered the search from %s' % ip, RC_NO_REPLY, '', err, cli.calls[-1])
    return normalize_mac(entry['mac'])


def outcome(module, cli, rows, rc, doc, err):
    """The task's result from apply's answer; fails the task where a module is at fault."""
    check = module.check_mode
    missing = [normalize_mac(m) for m in (doc.get('missing') or [])]
    results = []
    before, after = {}, {}
    refused, silent = [], []
    any_changed = False
    for mod in doc.get('modules') or []:
        mac = normalize_mac(mod.get('mac'))
        cmds = mod.get('commands') or []
        changed = False
        b, a = {}, {}
        for c in cmds:
            st = c.get('status')
            if st in CHANGED or (check and st == 'differs'):
                changed = True
            if st in REFUSED:
                refused.append('%s refused %s=%s: %s' % (mac, c['command'], c.get('target', ''),
                                                         c.get('reply', '') or 'no reason given'))
            elif st not in SETTLED + CHANGED + ('differs',):
                silent.append('%s: %s %s' % (mac, c['command'], st))
            if st != 'no-reply':
                b[c['command']] = c.get('current', '')
                a[c['command']] = c.get('target', '')
        any_changed = any_changed or changed
        entry = dict(mac=mac, ip=mod.get('ip'), changed=changed, commands=cmds)
        if module.params['snapshot_dir'] and mod.get('snapshot'):
            entry['snapshot'] = mod['snapshot']
        results.append(entry)
        before[mac], after[mac] = b, a
    result = dict(changed=any_changed, modules=results, set_orders=doc.get('set_orders', 0))
    if len(rows) == 1 and not module.params['modules']:
        one = results[0] if results else {}
        result.update(mac=one.get('mac'), ip=one.get('ip'), commands=one.get('commands', []))
        before, after = before.get(one.get('mac'), {}), after.get(one.get('mac'), {})
    if module._diff:
        result['diff'] = dict(before=before, after=after)
    if missing:
        module.fail_json(msg='not found by the search: %s' % ', '.join(missing), rc=RC_NO_REPLY,
                         missing=missing, stderr=err, **result)
    if refused:
        module.fail_json(msg='; '.join(refused), rc=RC_REFUSED, stderr=err, **result)
    if silent:
        module.fail_json(msg='not brought to its value (no reply): %s' % '; '.join(silent), rc=RC_NO_REPLY,
                         stderr=err, **result)
    if rc != 0 and not (check and rc == RC_REFUSED):
        # A rollback file that could not be written, or a status nothing above explains.
        module.fail_json(msg=cli.error(rc, err, 'atconfig-cli apply ended with status %d' % rc).msg,
                         rc=rc, stderr=err, **result)
    return result


def main():
    argument_spec = common_argument_spec()
    argument_spec.update(
        mac=dict(type='str'),
        ip=dict(type='str'),
        params=dict(type='dict', default={}),
        golden=dict(type='path'),
        modules=dict(type='list', elements='dict', options=dict(
            mac=dict(type='str', required=True),
            params=dict(type='dict', default={}),
        )),
        snapshot_dir=dict(type='path'),
    )
    module = AnsibleModule(
        argument_spec=argument_spec,
        required_one_of=[('mac', 'ip', 'modules')],
        mutually_exclusive=[('mac', 'modules'), ('ip', 'modules')],
        supports_check_mode=True,
    )
    cli = AtconfigCli(module)
    rows = wanted_rows(module)
    cli.check_installed()
    p = module.params
    try:
        mac, ip, texts = rows[0]
        if len(rows) == 1 and not mac:
            rows = [(resolve_mac(module, cli, ip), ip, texts)]
        work = tempfile.mkdtemp(prefix='atconfig-', dir=module.tmpdir)
        plan = os.path.join(work, 'plan.csv')
        with open(plan, 'w', encoding='utf-8', newline='') as f:
            f.write(plan_csv([(m, t) for m, _i, t in rows]))
        args = ['apply', plan, '--search-wait', str(p['search_wait'])]
        args += cli.target_args([i for _m, i, _t in rows if i])
        if p['golden']:
            args += ['--golden', p['golden']]
        if module.check_mode:
            args.append('--dry-run')
        else:
            snaps = p['snapshot_dir'] or os.path.join(work, 'rollback')
            if not p['snapshot_dir']:
                os.mkdir(snaps)
            args += ['--snapshot-dir', snaps]
        rc, doc, err = cli.run_json(args)
        if doc is None:
            raise cli.error(rc, err, 'atconfig-cli apply ended with status %d' % rc)
        module.exit_json(**outcome(module, cli, rows, rc, doc, err))
    except CliError as e:
        e.fail(module)


if __name__ == '__main__':
    main()

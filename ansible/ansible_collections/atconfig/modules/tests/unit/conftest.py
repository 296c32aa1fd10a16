# -*- coding: utf-8 -*-
# A stand-in for atconfig-cli: modules with values of their own, the commands the collection
# calls (search, query, apply, upgrade) answered in atconfig-cli's JSON and exit statuses, and
# a record of every call and every set order a module would have received.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import csv
import fcntl
import io
import json
import os
import sys

import pytest

# The collection's root: .../ansible (holding ansible_collections/atconfig/modules).
sys.path.insert(0, os.path.abspath(os.path.join(os.path.dirname(__file__), *(['..'] * 5))))

from ansible.module_utils import basic  # noqa: E402  pylint: disable=wrong-import-position
from ansible.module_utils.common.text.converters import to_bytes  # noqa: E402  pylint: disable=wrong-import-position


class ModuleExit(Exception):
    def __init__(self, result, failed):
        super(ModuleExit, self).__init__(result.get('msg', ''))
        self.result = result
        self.failed = failed


def option_values(cmd, name):
    return [cmd[i + 1] for i, a in enumerate(cmd[:-1]) if a == name]


class FakeModule(object):
    def __init__(self, ip, mac, values, name='SIM', version='V1.0.0'):
        self.ip, self.mac, self.name, self.version = ip, mac, name, version
        self.values = dict(values)
        self.refuse = set()
        self.silent = set()
        self.sets = []

    def identity(self):
        return dict(ip=self.ip, mac=self.mac)

    def found(self):
        return dict(self.identity(), name=self.name, version=self.version, local='10.9.0.1')


class FakeCli(object):
    """Answers run_command calls as atconfig-cli would."""

    def __init__(self):
        self.modules = []
        self.calls = []
        self.fault = None  # (rc, stderr): the machine is at fault
        self.upgrade_result = 'ok'
        self.upgrade_to = None  # the version a module reports after an upgrade

    def add(self, ip, mac, values, **kw):
        m = FakeModule(ip, mac, values, **kw)
        self.modules.append(m)
        return m

    def by_mac(self, mac):
        return [m for m in self.modules if m.mac == mac]

    def sets(self):
        return [(m.mac, w, v) for m in self.modules for w, v in m.sets]

    def __call__(self, args, **kw):
        assert isinstance(args, list), 'atconfig-cli must get an argument list, not %r' % (args,)
        assert not kw.get('use_unsafe_shell'), 'no shell'
        self.calls.append(args)
        self.check_locked()
        if self.fault:
            return self.fault[0], '', 'atconfig-cli: %s\n' % self.fault[1]
        handler = getattr(self, 'do_' + args[1])
        rc, doc, err = handler(args)
        out = json.dumps(doc, indent=4) if doc is not None and '--json' in args else ''
        return rc, out, err

    def check_locked(self):
        """Another atconfig-cli cannot start while this one runs."""
        fd = os.open(self.lock_file, os.O_RDONLY)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except (IOError, OSError):
            return
        finally:
            os.close(fd)
        raise AssertionError('atconfig-cli runs without holding %s' % self.lock_file)

    def named(self, cmd):
        """The modules of --mac/--ip/--all; the names that did not answer."""
        if '--all' in cmd:
            return list(self.modules), []
        found, missing = [], []
        for mac in option_values(cmd, '--mac'):
            hit = self.by_mac(mac)
            found += hit
            missing += [] if hit else [mac]
        for ip in option_values(cmd, '--ip'):
            hit = [m for m in self.modules if m.ip == ip]
            found += hit
            missing += [] if hit else [ip]
        return found, missing

    def do_search(self, cmd):
        if not self.modules:
            return 3, [], 'atconfig-cli: no module answered the search\n'
        return 0, [m.found() for m in self.modules], ''

    def do_query(self, cmd):
        mods, missing = self.named(cmd)
        if missing or not mods:
            return 3, None, 'atconfig-cli: no answer from %s\n' % ','.join(missing or ['any module'])
        words = (option_values(cmd, '--commands') or [None])[0]
        rc, answer = 0, []
        for m in mods:
            cmds = []
            for w, v in sorted(m.values.items()):
                if words and w not in words.split(','):
                    continue
                if w in m.silent:
                    cmds.append(dict(command=w, status='timeout'))
                    rc = 3
                else:
                    cmds.append(dict(command=w, status='ok', values=split_fields(v), reply='+OK=' + v))
            answer.append(dict(m.found(), commands=cmds))
        return rc, answer, ''

    def do_apply(self, cmd):
        with open(cmd[2], encoding='utf-8') as f:
            rows = list(csv.reader(io.StringIO(f.read())))
        header, plan = rows[0], rows[1:]
        golden = []
        for path in option_values(cmd, '--golden'):
            with open(path, 'rb') as f:
                text = f.read()[2:].decode('utf-16-le')
            golden = [ln[3:].split('=', 1) for ln in text.splitlines() if ln]
        dry = '--dry-run' in cmd
        if not dry:
            snaps = option_values(cmd, '--snapshot-dir')
            assert snaps and os.path.isdir(snaps[0]), 'apply without --dry-run needs a rollback folder'
        doc = dict(dry_run=dry, modules=[], missing=[], unplanned=[], set_orders=0)
        rc = 0
        for row in plan:
            mods = self.by_mac(row[0])
            if not mods:
                doc['missing'].append(row[0])
                rc = max(rc, 3)
                continue
            m = mods[0]
            targets = dict(golden)
            targets.update((w, v) for w, v in zip(header[1:], row[1:]) if v != '')
            items = []
            for w, target in targets.items():
                current = m.values.get(w, '')
                item = dict(command=w, current=current, target=target)
                if w in m.silent:
                    item['status'] = 'no-reply'
                    rc = max(rc, 3)
                elif current == target:
                    item['status'] = 'equal'
                elif dry:
                    item['status'] = 'differs'
                    rc = max(rc, 1)
                else:
                    m.sets.append((w, target))
                    doc['set_orders'] += 1
                    if w in m.refuse:
                        item.update(status='fail', reply='+ERR=-5')
                        rc = max(rc, 1)
                    else:
                        m.values[w] = target
                        item.update(status='verified', read_back=target)
                items.append(item)
            entry = dict(m.identity(), commands=items)
            if not dry and any(i['status'] in ('verified', 'fail') for i in items):
                entry['snapshot'] = os.path.join(option_values(cmd, '--snapshot-dir')[0], m.mac + '_x.txt')
            doc['modules'].append(entry)
        return rc, doc, ''

    def do_upgrade(self, cmd):
        mods, missing = self.named(cmd)
        if missing:
            return 3, None, 'atconfig-cli: no answer from %s\n' % ','.join(missing)
        answer = []
        for m in mods:
            answer.append(dict(mac=m.mac, ip=m.ip, result=self.upgrade_result,
                               step='' if self.upgrade_result == 'ok' else '2. Verify upgrade info', seconds=3))
            if self.upgrade_result == 'ok' and self.upgrade_to:
                m.version = self.upgrade_to
        return (0 if self.upgrade_result == 'ok' else 1), answer, ''


def split_fields(text):
    """The parameter fields of a whole value text (the module's reading)."""
    fields, field, i, quoted = [], '', 0, False
    while i < len(text):
        c = text[i]
        if quoted:
            if c == '"' and text[i + 1:i + 2] == '"':
                field += c
                i += 1
            elif c == '"':
                quoted = False
            else:
                field += c
        elif c == '"':
            quoted = True
        elif c == ',':
            fields.append(field)
            field = ''
        else:
            field += c
        i += 1
    fields.append(field)
    return fields


@pytest.fixture
def fake_cli(monkeypatch, tmp_path):
    fake = FakeCli()
    cli = tmp_path / 'atconfig-cli'
    cli.write_text('#!/bin/sh\nexit 99\n')  # must exist and be executable; never run
    cli.chmod(0o755)
    fake.path = str(cli)
    fake.lock_file = str(tmp_path / 'cli.lock')
    monkeypatch.setattr(basic.AnsibleModule, 'run_command', lambda self, args, **kw: fake(args, **kw))
    return fake


@pytest.fixture
def run_module(monkeypatch, tmp_path, fake_cli):
    """Runs a module's main() with ARGS: the result, and whether it failed."""
    def exit_json(self, **kw):
        raise ModuleExit(kw, False)

    def fail_json(self, **kw):
        raise ModuleExit(kw, True)

    monkeypatch.setattr(basic.AnsibleModule, 'exit_json', exit_json)
    monkeypatch.setattr(basic.AnsibleModule, 'fail_json', fail_json)

    def run(module, args, check=False, diff=False):
        full = dict(args, cli=fake_cli.path, lock_file=fake_cli.lock_file,
                    _ansible_check_mode=check, _ansible_diff=diff,
                    _ansible_tmpdir=str(tmp_path), _ansible_remote_tmp=str(tmp_path))
        monkeypatch.setattr(basic, '_ANSIBLE_ARGS', to_bytes(json.dumps({'ANSIBLE_MODULE_ARGS': full})))
        with pytest.raises(ModuleExit) as e:
            module.main()
        return e.value.result, e.value.failed
    return run

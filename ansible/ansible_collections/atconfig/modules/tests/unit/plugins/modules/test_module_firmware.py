# -*- coding: utf-8 -*-
from __future__ import absolute_import, division, print_function
__metaclass__ = type

from ansible_collections.atconfig.modules.plugins.modules import module_firmware

MAC = '02AB00000001'


def args(**kw):
    out = dict(mac=MAC, version='V2.0', file='/srv/fw.bin')
    out.update(kw)
    return out


def commands(fake):
    return [c[1] for c in fake.calls]


def test_the_wanted_version_sends_no_upgrade(fake_cli, run_module):
    fake_cli.add('10.9.0.11', MAC, {}, version='V2.0')
    res, failed = run_module(module_firmware, args())
    assert not failed and not res['changed'] and res['version'] == 'V2.0'
    assert commands(fake_cli) == ['search']


def test_check_mode_tells_what_would_happen(fake_cli, run_module):
    fake_cli.add('10.9.0.11', MAC, {}, version='V1.0')
    res, failed = run_module(module_firmware, args(), check=True, diff=True)
    assert not failed and res['changed'] and 'from V1.0 to V2.0' in res['msg']
    assert res['diff'] == dict(before=dict(version='V1.0'), after=dict(version='V2.0'))
    assert commands(fake_cli) == ['search']


def test_an_other_version_is_upgraded_and_checked_afterwards(fake_cli, run_module):
    fake_cli.add('10.9.0.10', '02AB00000000', {}, version='V1.0')
    fake_cli.add('10.9.0.11', MAC, {}, version='V1.0')
    fake_cli.upgrade_to = 'V2.0'
    res, failed = run_module(module_firmware, args(local_ip='10.9.0.1'))
    assert not failed and res['changed'] and res['version_before'] == 'V1.0' and res['version'] == 'V2.0'
    assert commands(fake_cli) == ['search', 'upgrade', 'search']
    up = fake_cli.calls[1]
    assert up[up.index('--mac') + 1] == MAC and up[up.index('--file') + 1] == '/srv/fw.bin'
    assert up[up.index('--local-ip') + 1] == '10.9.0.1'
    assert fake_cli.modules[0].version == 'V1.0'


def test_a_failed_upgrade_fails_with_its_step(fake_cli, run_module):
    fake_cli.add('10.9.0.11', MAC, {}, version='V1.0')
    fake_cli.upgrade_result = 'fail'
    res, failed = run_module(module_firmware, args())
    assert failed and res['rc'] == 1 and 'fail at step "2. Verify upgrade info"' in res['msg']


def test_a_module_still_on_its_old_version_fails_the_check(fake_cli, run_module, monkeypatch):
    fake_cli.add('10.9.0.11', MAC, {}, version='V1.0')
    clock = [1000.0]
    monkeypatch.setattr(module_firmware.time, 'time', lambda: clock[0])
    monkeypatch.setattr(module_firmware.time, 'sleep', lambda s: clock.__setitem__(0, clock[0] + s))
    res, failed = run_module(module_firmware, args(verify_timeout=3))
    assert failed and res['rc'] == 3 and 'reports V1.0 3 s after the upgrade, not V2.0' in res['msg']
    assert commands(fake_cli).count('search') == 5


def test_an_absent_module_fails(fake_cli, run_module):
    fake_cli.add('10.9.0.11', MAC, {}, version='V1.0')
    res, failed = run_module(module_firmware, args(mac=None, ip='10.9.0.12'))
    assert failed and res['rc'] == 3 and commands(fake_cli) == ['search']

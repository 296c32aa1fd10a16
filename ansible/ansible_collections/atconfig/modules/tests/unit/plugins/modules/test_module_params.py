# -*- coding: utf-8 -*-
from __future__ import absolute_import, division, print_function
__metaclass__ = type

import pytest

from ansible_collections.atconfig.modules.plugins.modules import module_params
from ansible_collections.atconfig.modules.plugins.module_utils.atconfig_cli import join_values, plan_csv

MAC = '02AB00000001'
VALUES = {'MODNAME': 'old', 'IPCFG': 'DHCP,0.0.0.0,0.0.0.0,0.0.0.0', 'NTP': 'OFF,pool.example,UTC+1'}


@pytest.mark.parametrize('fields, text', [
    (['ON', 'pool.example', 'UTC+1'], 'ON,pool.example,UTC+1'),
    (['HTTP Client', 'h,1', 80], '"HTTP Client","h,1",80'),
    (['say "hi"'], '"say ""hi"""'),
    ([''], '""'),
    (['a', ''], 'a,'),
    (['tab\there'], '"tab\there"'),
])
def test_parameter_lists_are_quoted_as_the_module_reads_them(fields, text):
    assert join_values(fields) == text


def test_plan_rows_share_one_header_and_leave_other_modules_cells_empty():
    text = plan_csv([('02AB00000001', {'MODNAME': 'a b', 'ipcfg': 'DHCP,1,2,3'}),
                     ('02AB00000002', {'IPCFG': 'x', 'NTP': 'ON'})])
    assert text.split('\r\n') == ['mac,MODNAME,ipcfg,NTP', '02AB00000001,a b,"DHCP,1,2,3",',
                                  '02AB00000002,,x,ON', '']


def test_only_the_differing_commands_are_set_and_the_task_is_changed(fake_cli, run_module):
    fake_cli.add('10.9.0.11', MAC, VALUES)
    res, failed = run_module(module_params, dict(mac='02:ab:00:00:00:01', params=dict(
        MODNAME='old', IPCFG=['STATIC', '10.9.0.11', '255.255.255.0', '10.9.0.1'], NTP='OFF,pool.example,UTC+1')))
    assert not failed and res['changed']
    assert fake_cli.sets() == [(MAC, 'IPCFG', 'STATIC,10.9.0.11,255.255.255.0,10.9.0.1')]
    assert res['set_orders'] == 1 and res['mac'] == MAC and res['ip'] == '10.9.0.11'
    assert {c['command']: c['status'] for c in res['commands']} == {
        'MODNAME': 'equal', 'IPCFG': 'verified', 'NTP': 'equal'}
    apply = fake_cli.calls[-1]
    assert apply[1] == 'apply' and '--dry-run' not in apply and '--snapshot-dir' in apply
    assert apply[apply.index('--timeout') + 1] == '3000'
    assert 'snapshot' not in res['modules'][0]  # a temporary rollback folder is not reported


def test_a_second_run_sends_nothing_and_is_not_changed(fake_cli, run_module):
    fake_cli.add('10.9.0.11', MAC, VALUES)
    args = dict(mac=MAC, params=dict(MODNAME='pump 1', LINKPORT=8080))
    first = run_module(module_params, args)[0]
    second, failed = run_module(module_params, args)
    assert first['changed'] and not failed and not second['changed']
    assert fake_cli.sets() == [(MAC, 'MODNAME', 'pump 1'), (MAC, 'LINKPORT', '8080')]
    assert second['set_orders'] == 0


def test_check_mode_compares_only_and_diff_shows_old_and_new(fake_cli, run_module):
    fake_cli.add('10.9.0.11', MAC, VALUES)
    res, failed = run_module(module_params, dict(mac=MAC, params=dict(MODNAME='new', NTP='OFF,pool.example,UTC+1')),
                             check=True, diff=True)
    assert not failed and res['changed']
    assert '--dry-run' in fake_cli.calls[-1] and '--snapshot-dir' not in fake_cli.calls[-1]
    assert fake_cli.sets() == []
    assert res['diff'] == dict(before=dict(MODNAME='old', NTP='OFF,pool.example,UTC+1'),
                               after=dict(MODNAME='new', NTP='OFF,pool.example,UTC+1'))
    res, failed = run_module(module_params, dict(mac=MAC, params=dict(MODNAME='old')), check=True)
    assert not failed and not res['changed']


def test_a_refused_value_fails_with_the_modules_reply(fake_cli, run_module):
    fake_cli.add('10.9.0.11', MAC, VALUES).refuse.add('MODNAME')
    res, failed = run_module(module_params, dict(mac=MAC, params=dict(MODNAME='x', NTP='ON,pool.example,UTC+1')))
    assert failed and res['rc'] == 1
    assert res['msg'] == '02AB00000001 refused MODNAME=x: +ERR=-5'
    # What was set before the refusal is reported as a change.
    assert res['changed'] and fake_cli.by_mac(MAC)[0].values['NTP'] == 'ON,pool.example,UTC+1'


@pytest.mark.parametrize('rc, text', [
    (4, 'cannot open the catalogue "/x/data.db": no such file'),
    (2, '/tmp/g.txt:3:4: "NOSUCH" is not a command of the catalogue'),
])
def test_a_fault_of_the_machine_fails_with_the_clis_message_and_status(fake_cli, run_module, rc, text):
    fake_cli.fault = (rc, text)
    res, failed = run_module(module_params, dict(mac=MAC, params=dict(MODNAME='x')))
    assert failed and res['rc'] == rc and res['msg'] == text


def test_a_module_that_does_not_answer_fails_as_not_found(fake_cli, run_module):
    fake_cli.add('10.9.0.11', MAC, VALUES)
    res, failed = run_module(module_params, dict(mac='02AB000000FF', params=dict(MODNAME='x')))
    assert failed and res['rc'] == 3 and '02AB000000FF' in res['msg']
    fake_cli.by_mac(MAC)[0].silent.add('MODNAME')
    res, failed = run_module(module_params, dict(mac=MAC, params=dict(MODNAME='x')))
    assert failed and res['rc'] == 3 and 'MODNAME no-reply' in res['msg'] and fake_cli.sets() == []


def test_a_module_named_by_ip_is_looked_up_and_planned_by_its_mac(fake_cli, run_module):
    fake_cli.add('10.9.0.10', '02AB00000009', VALUES)
    fake_cli.add('10.9.0.11', MAC, VALUES)
    res, failed = run_module(module_params, dict(ip='10.9.0.11', params=dict(MODNAME='x'),
                                                 search_targets=['10.9.0.255']))
    assert not failed and res['mac'] == MAC
    search, apply = fake_cli.calls
    assert search[1] == 'search' and search[search.index('--target') + 1] == '10.9.0.255'
    assert '10.9.0.11' in search and '10.9.0.11' in apply
    assert fake_cli.sets() == [(MAC, 'MODNAME', 'x')]
    res, failed = run_module(module_params, dict(ip='10.9.0.99', params=dict(MODNAME='x')))
    assert failed and res['rc'] == 3 and fake_cli.calls[-1][1] == 'search'


@pytest.mark.parametrize('params, why', [
    (dict(ECHO=True), 'boolean'),
    (dict(LINK=dict(a=1)), 'string, a number or a list'),
    (dict(LINK=['a', None]), 'every parameter'),
    (dict(), 'nothing to compare'),
])
def test_values_without_one_reading_fail_before_anything_is_run(fake_cli, run_module, params, why):
    res, failed = run_module(module_params, dict(mac=MAC, params=params))
    assert failed and why in res['msg'] and fake_cli.calls == []


def test_a_site_in_one_task_with_shared_values_and_a_golden_file(fake_cli, run_module, tmp_path):
    for i in range(3):
        fake_cli.add('10.9.0.%d' % (10 + i), '02AB0000000%d' % i, VALUES)
    golden = tmp_path / 'golden.txt'
    golden.write_bytes(b'\xff\xfe' + 'AT+NTP=ON,pool.example,UTC+1\r\n'.encode('utf-16-le'))
    res, failed = run_module(module_params, dict(
        golden=str(golden), params=dict(MODNAME='site'),
        modules=[dict(mac='02AB00000000', params=dict(modname='pump 0')), dict(mac='02AB00000001'),
                 dict(mac='02AB00000002', params=dict(MODNAME='old'))]), diff=True)
    assert not failed and res['changed']
    assert fake_cli.calls[-1][fake_cli.calls[-1].index('--golden') + 1] == str(golden)
    assert sorted(fake_cli.sets()) == [
        ('02AB00000000', 'MODNAME', 'pump 0'), ('02AB00000000', 'NTP', 'ON,pool.example,UTC+1'),
        ('02AB00000001', 'MODNAME', 'site'), ('02AB00000001', 'NTP', 'ON,pool.example,UTC+1'),
        ('02AB00000002', 'NTP', 'ON,pool.example,UTC+1')]
    assert [m['changed'] for m in res['modules']] == [True, True, True]
    assert res['diff']['after']['02AB00000002'] == dict(MODNAME='old', NTP='ON,pool.example,UTC+1')
    assert 'mac' not in res

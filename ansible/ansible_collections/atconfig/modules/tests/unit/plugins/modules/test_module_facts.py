# -*- coding: utf-8 -*-
from __future__ import absolute_import, division, print_function
__metaclass__ = type

from ansible_collections.atconfig.modules.plugins.modules import module_facts


def test_every_module_becomes_one_entry_keyed_by_mac(fake_cli, run_module):
    fake_cli.add('10.9.0.10', '02AB00000000', {'MODNAME': '"pump 0"', 'LINKA': 'TCPC,"cloud,7",9000,0'})
    m = fake_cli.add('10.9.0.11', '02AB00000001', {'MODNAME': 'x', 'NTP': 'ON,a,b'}, name='Gate', version='V3')
    m.silent.add('NTP')
    res, failed = run_module(module_facts, dict(search_targets=['10.9.0.255']))
    assert not failed and not res['changed']
    query = fake_cli.calls[-1]
    assert query[1] == 'query' and '--all' in query and query[query.index('--target') + 1] == '10.9.0.255'
    facts = res['ansible_facts']['atconfig_modules']
    assert sorted(facts) == ['02AB00000000', '02AB00000001']
    assert facts['02AB00000000']['parameters'] == {'MODNAME': '"pump 0"', 'LINKA': 'TCPC,"cloud,7",9000,0'}
    assert facts['02AB00000001'] == dict(mac='02AB00000001', ip='10.9.0.11', name='Gate', version='V3',
                                         binding='10.9.0.1', parameters={'MODNAME': 'x'}, unanswered=['NTP'])


def test_named_modules_are_read_alone_and_a_silent_one_fails_the_task(fake_cli, run_module):
    fake_cli.add('10.9.0.10', '02AB00000000', {'MODNAME': 'a'})
    fake_cli.add('10.9.0.11', '02AB00000001', {'MODNAME': 'b', 'NTP': 'c'})
    res, failed = run_module(module_facts, dict(mac=['02-ab-00-00-00-01'], commands=['MODNAME']))
    assert not failed and list(res['ansible_facts']['atconfig_modules']) == ['02AB00000001']
    query = fake_cli.calls[-1]
    assert '--all' not in query and query[query.index('--mac') + 1] == '02AB00000001'
    assert query[query.index('--commands') + 1] == 'MODNAME'
    res, failed = run_module(module_facts, dict(ip=['10.9.0.77']))
    assert failed and res['rc'] == 3 and '10.9.0.77' in res['msg']


def test_no_module_at_all_is_an_empty_site_not_a_failure(fake_cli, run_module):
    res, failed = run_module(module_facts, dict())
    assert not failed and res['ansible_facts']['atconfig_modules'] == {}


def test_search_only_keeps_the_named_modules(fake_cli, run_module):
    fake_cli.add('10.9.0.10', '02AB00000000', {'MODNAME': 'a'})
    fake_cli.add('10.9.0.11', '02AB00000001', {'MODNAME': 'b'})
    res, failed = run_module(module_facts, dict(query=False, ip=['10.9.0.11']))
    assert not failed and fake_cli.calls[-1][1] == 'search'
    facts = res['ansible_facts']['atconfig_modules']
    assert list(facts) == ['02AB00000001'] and 'parameters' not in facts['02AB00000001']
    res, failed = run_module(module_facts, dict(query=False, mac=['02AB000000EE']))
    assert failed and res['rc'] == 3


def test_two_modules_with_one_mac_are_both_kept(fake_cli, run_module):
    fake_cli.add('10.9.0.10', '02AB00000000', {'MODNAME': 'a'})
    fake_cli.add('10.9.0.11', '02AB00000000', {'MODNAME': 'b'})
    res, failed = run_module(module_facts, dict())
    facts = res['ansible_facts']['atconfig_modules']
    assert not failed and sorted(facts) == ['02AB00000000', '02AB00000000@10.9.0.11']
    assert facts['02AB00000000@10.9.0.11']['parameters'] == {'MODNAME': 'b'}


def test_a_missing_cli_fails_before_anything_runs(fake_cli, run_module, tmp_path):
    fake_cli.path = str(tmp_path / 'no-such-cli')
    res, failed = run_module(module_facts, dict())
    assert failed and res['rc'] == 4 and 'no-such-cli' in res['msg'] and fake_cli.calls == []

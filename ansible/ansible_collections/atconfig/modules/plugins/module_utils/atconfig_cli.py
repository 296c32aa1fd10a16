# -*- coding: utf-8 -*-
# Shared by the modules of this collection: running atconfig-cli, reading its JSON and
# turning its exit statuses into task results.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import csv
import errno
import fcntl
import io
import json
import os
import re

DEFAULT_CLI = '/usr/bin/atconfig-cli'
DEFAULT_LOCK = '/tmp/atconfig-cli.lock'

# atconfig-cli's exit statuses.
RC_OK = 0
RC_REFUSED = 1
RC_USAGE = 2
RC_NO_REPLY = 3
RC_MACHINE = 4

_MAC_RE = re.compile(r'^[0-9A-F]{12}$')
_MAC_SEPARATORS = re.compile(r'[:\-. ]')


def common_argument_spec():
    """The options every module of the collection takes (see the doc fragment cli)."""
    return dict(
        cli=dict(type='path', default=DEFAULT_CLI),
        catalogue=dict(type='path'),
        config=dict(type='path'),
        search_targets=dict(type='list', elements='str', default=[]),
        search_wait=dict(type='int', default=500),
        reply_timeout=dict(type='int', default=3000),
        lock_file=dict(type='path', default=DEFAULT_LOCK),
    )


def normalize_mac(text):
    """12 upper-case hex digits, or None when TEXT is no MAC address."""
    if text is None:
        return None
    mac = _MAC_SEPARATORS.sub('', str(text)).upper()
    return mac if _MAC_RE.match(mac) else None


def _quote_field(field):
    # The module's own rule: a field with a blank, comma, double quote or control
    # character goes in double quotes, a double quote inside doubled.
    if any(c in ' ,"' or 1 <= ord(c) <= 31 for c in field):
        return '"' + field.replace('"', '""') + '"'
    return field


def join_values(fields):
    """A command's whole value text from its parameter fields, as the module reads it back."""
    fields = [str(f) for f in fields]
    if len(fields) == 1 and fields[0] == '':
        return '""'
    return ','.join(_quote_field(f) for f in fields)


def value_text(word, value):
    """The whole value text of a task's value: a string as it stands, a number as written,
    a list as its parameter fields. Raises ValueError for what has no one reading."""
    if isinstance(value, bool):
        # YAML 1.1 reads ON, OFF, YES and NO as booleans: which spelling was meant is lost.
        raise ValueError('%s: the value is a boolean; quote it (YAML reads ON, OFF, YES and NO '
                         'as true and false)' % word)
    if isinstance(value, (list, tuple)):
        for f in value:
            if isinstance(f, bool) or isinstance(f, (list, tuple, dict)) or f is None:
                raise ValueError('%s: every parameter of the list must be a string or a number' % word)
        return join_values(value)
    if isinstance(value, dict) or value is None:
        raise ValueError('%s: the value must be a string, a number or a list of parameters' % word)
    return str(value)


def plan_csv(rows):
    """The text of a plan: header mac and the command words, one row per module.

    ROWS is a list of (mac, {word: value text}); words are matched without regard to case
    and keep the spelling they had first."""
    words = []
    seen = set()
    for _mac, values in rows:
        for word in values:
            if word.upper() not in seen:
                seen.add(word.upper())
                words.append(word)
    out = io.StringIO()
    writer = csv.writer(out, lineterminator='\r\n')
    writer.writerow(['mac'] + words)
    for mac, values in rows:
        by_upper = dict((w.upper(), v) for w, v in values.items())
        writer.writerow([mac] + [by_upper.get(w.upper(), '') for w in words])
    return out.getvalue()


def merge_params(base, own):
    """The values of one module: BASE overridden by OWN, words matched without regard to case."""
    merged = {}
    spelling = {}
    for source in (base or {}, own or {}):
        for word, value in source.items():
            key = str(word).upper()
            spelling.setdefault(key, str(word))
            merged[key] = value
    return dict((spelling[k], v) for k, v in merged.items())


class CliError(Exception):
    """atconfig-cli could not do its job: its message and exit status."""

    def __init__(self, msg, rc, stdout='', stderr='', cmd=None):
        super(CliError, self).__init__(msg)
        self.msg = msg
        self.rc = rc
        self.stdout = stdout
        self.stderr = stderr
        self.cmd = cmd

    def fail(self, module, **extra):
        module.fail_json(msg=self.msg, rc=self.rc, stdout=self.stdout, stderr=self.stderr,
                         cmd=self.cmd, **extra)


def cli_message(stderr, fallback):
    """The CLI's own words from its standard error, without the program's prefix."""
    lines = [ln.strip() for ln in (stderr or '').splitlines() if ln.strip()]
    lines = [ln[len('atconfig-cli: '):] if ln.startswith('atconfig-cli: ') else ln for ln in lines]
    return '; '.join(lines) if lines else fallback


class AtconfigCli(object):
    """atconfig-cli on the host that runs the task."""

    def __init__(self, module):
        self.module = module
        self.path = module.params['cli']
        self.calls = []

    def check_installed(self):
        if '/' not in self.path:
            self.path = self.module.get_bin_path(self.path) or self.path
        if not (os.path.isfile(self.path) and os.access(self.path, os.X_OK)):
            self.module.fail_json(
                msg='atconfig-cli not found at %s: install the atconfig package on this host or set '
                    'the option cli' % self.path, rc=RC_MACHINE)

    def common_args(self):
        p = self.module.params
        args = ['--timeout', str(p['reply_timeout'])]
        if p.get('catalogue'):
            args += ['--catalogue', p['catalogue']]
        if p.get('config'):
            args += ['--config', p['config']]
        return args

    def target_args(self, extra=()):
        """--target for every address the search word also goes to."""
        args = []
        for addr in list(self.module.params.get('search_targets') or []) + list(extra):
            if addr and addr not in args[1::2]:
                args += ['--target', addr]
        return args

    def _lock(self):
        """An open, locked descriptor of the lock file (closing it unlocks)."""
        path = self.module.params['lock_file']
        # Never through a symbolic link: in /tmp another user could point it anywhere.
        flags = os.O_RDONLY | os.O_NOFOLLOW
        try:
            fd = os.open(path, flags)
        except OSError as e:
            if e.errno != errno.ENOENT:
                self.module.fail_json(msg='cannot open the lock file %s: %s' % (path, e), rc=RC_MACHINE)
            try:
                fd = os.open(path, flags | os.O_CREAT | os.O_EXCL, 0o644)
            except OSError:
                # Made by another user in between: open it as it stands.
                try:
                    fd = os.open(path, flags)
                except OSError as e2:
                    self.module.fail_json(msg='cannot open the lock file %s: %s' % (path, e2), rc=RC_MACHINE)
        fcntl.flock(fd, fcntl.LOCK_EX)
        return fd

    def run(self, args):
        """Runs atconfig-cli with ARGS (a list, never a shell line): rc, stdout, stderr."""
        cmd = [self.path] + list(args) + self.common_args()
        self.calls.append(cmd)
        # atconfig-cli refuses to start while another one holds the search port: the tasks
        # of parallel hosts on one jump host take turns.
        fd = self._lock()
        try:
            # UTF-8 output whatever the remote locale; values never pass through a shell or
            # variable expansion.
            rc, out, err = self.module.run_command(
                cmd, check_rc=False, expand_user_and_vars=False, errors='surrogate_then_replace',
                environ_update=dict(LC_ALL='C.UTF-8', LANG='C.UTF-8'))
        finally:
            os.close(fd)
        return rc, out, err

    def run_json(self, args):
        """Runs a --json command: rc, the parsed document (None when stdout holds none), stderr."""
        rc, out, err = self.run(list(args) + ['--json'])
        doc = None
        if out.strip():
            try:
                doc = json.loads(out)
            except ValueError:
                raise CliError('atconfig-cli printed no JSON (exit status %d): %s'
                               % (rc, cli_message(err, out.strip()[:200])), rc, out, err, self.calls[-1])
        return rc, doc, err

    def error(self, rc, err, fallback, out=''):
        return CliError(cli_message(err, fallback), rc, out, err, self.calls[-1] if self.calls else None)


def find_entry(entries, mac=None, ip=None):
    """The entry of a search or query answer that matches MAC (normalized) and/or IP."""
    for e in entries or []:
        if mac and normalize_mac(e.get('mac')) != mac:
            continue
        if ip and e.get('ip') != ip:
            continue
        return e
    return None

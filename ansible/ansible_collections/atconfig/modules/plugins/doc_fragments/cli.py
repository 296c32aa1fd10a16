# -*- coding: utf-8 -*-
# The options every module of the collection takes.

from __future__ import absolute_import, division, print_function
__metaclass__ = type


class ModuleDocFragment(object):

    DOCUMENTATION = r'''
options:
  cli:
    description:
      - Path of C(atconfig-cli) on the host that runs the task, normally the site's jump host
        with the atconfig package installed. A name without C(/) is looked up on C(PATH).
    type: path
    default: /usr/bin/atconfig-cli
  catalogue:
    description:
      - The command catalogue (SQLite file) for C(atconfig-cli --catalogue).
      - Without it C(atconfig-cli) reads the catalogue it uses by itself (the user's copy in
        C(~/.config/atconfig/data.db), else the installed one).
    type: path
  config:
    description:
      - A settings file (C(Cfg.ini)) with the search port and word and the pacing of the
        orders, for C(atconfig-cli --config). It is read, never written.
    type: path
  search_targets:
    description:
      - Addresses the search word is also sent to, besides the broadcast on every local
        network; a module's address or a directed broadcast such as C(10.20.0.255), for
        modules behind a router.
    type: list
    elements: str
    default: []
  search_wait:
    description:
      - How long the search listens for answers, in milliseconds. A search for named modules
        ends as soon as all of them have answered.
    type: int
    default: 500
  reply_timeout:
    description:
      - The longest wait for any reply of a module, in milliseconds.
    type: int
    default: 3000
  lock_file:
    description:
      - A file on the host that runs the task, locked while C(atconfig-cli) runs. It binds the
        search port and refuses to start while another C(atconfig-cli) holds it, so the tasks
        of parallel hosts delegated to one jump host take turns.
    type: path
    default: /tmp/atconfig-cli.lock
notes:
  - The modules run C(atconfig-cli) on the host the task runs on (C(delegate_to) the site's
    jump host, or C(connection=local) on it), with an argument list, never through a shell.
  - C(atconfig-cli) finds modules by a UDP broadcast from every local address of that host;
    modules in other subnets need I(search_targets).
requirements:
  - atconfig-cli (the Debian package atconfig) on the host that runs the task.
'''

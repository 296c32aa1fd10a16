-- Sample command catalogue of a generic serial-to-Ethernet module.
-- Built into data.db by scripts/build_db.py; the module simulator reads the same file for its
-- command words and starting values (param_def).
--
-- Conventions of this catalogue:
--   * category names carry their parent's name as prefix, so sorting by parent name never
--     visits a child before its parent;
--   * cmd_order is unique over the whole catalogue: a command of a category with
--     sub-categories meets commands of the sub-categories in one ordering;
--   * a command without parameters answers its query with "+OK=" and nothing after it;
--   * editor kinds: TcxComboBoxProperties (choices, typing allowed), TcxRadioGroupProperties
--     (choices only), TcxTextEditProperties (free text), TcxMaskEditProperties (shown empty
--     until read, used for read-only values).

-- The table text is the one the program runs at start-up, so both give the same schema.
CREATE TABLE IF NOT EXISTS "category" (
"catg_id"  INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
"catg_name"  varchar NOT NULL,
"catg_caption"  varchar,
"catg_hint"  varchar,
"catg_own_category"  varchar NOT NULL,
"catg_order"  REAL NOT NULL,
"catg_enable"  INTEGER,
"catg_visible"  INTEGER,
"catg_expand"  INTEGER DEFAULT 0,
CONSTRAINT "分类名" UNIQUE ("catg_name" ASC)
);
CREATE TABLE IF NOT EXISTS "cmd" (
"cmd_id"  INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
"cmd_name"  varchar NOT NULL,
"cmd_own_category"  varchar NOT NULL,
"cmd_order"  REAL NOT NULL,
CONSTRAINT "命令字" UNIQUE ("cmd_name" ASC)
);
CREATE TABLE IF NOT EXISTS "param" (
"param_id"  INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
"param_name"  varchar NOT NULL,
"param_caption"  varchar,
"param_hint"  varchar,
"param_type"  varchar,
"param_optional"  varchar,
"param_def"  varchar,
"param_own_cmd"  varchar,
"param_order"  REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS "perform" (
"pfm_name"  varchar NOT NULL,
"pfm_caption"  varchar,
"pfm_bolda"  INTEGER NOT NULL DEFAULT 0,
"pfm_content"  varchar,
"pfm_order"  REAL NOT NULL,
PRIMARY KEY ("pfm_name" ASC)
);
CREATE TABLE IF NOT EXISTS "option" (
"opt_key"  varchar NOT NULL,
"opt_value"  varchar NOT NULL,
"opt_caption"  varchar,
"opt_type"  varchar,
PRIMARY KEY ("opt_key" ASC)
);

-- Program options: branding (OEM) and feature switches (SYS, "1" on, "0" off).
INSERT INTO "option" (opt_key, opt_value, opt_caption, opt_type) VALUES
('company_name',       'QLX IOT',                          '公司名称',   'OEM'),
('company_short_name', 'QLX',                              '公司短名称', 'OEM'),
('website',            'https://www.example.com/',         '网址',       'OEM'),
('technical_support',  'https://www.example.com/support/', '技术支持',   'OEM'),
('product_name',       'ETH',                              '产品名称',   'OEM'),
('eth_fw_up_enable',   '1', 'ETH固件升级（1:启用 0:禁用）', 'SYS'),
('use_uart_enable',    '1', '通过串口操作（1:启用 0:禁用）', 'SYS'),
('use_udp_enable',     '1', '通过网络操作（1:启用 0:禁用）', 'SYS'),
('default_use_udp',    '1', '默认用UDP（1:是 0:否）',        'SYS'),
('multi_lang_enable',  '1', '切换语言（1:启用 0:禁用）',     'SYS'),
-- Where a module keeps its own address, for giving modules that share one an address each:
-- the command, the positions (from 1) of address, mask and gateway among its parameters, and
-- fields set along with them (position=value, comma-separated). A catalogue without addr_cmd
-- cannot assign addresses.
('addr_cmd',           'IPCFG',    '模块地址命令',               'NET'),
('addr_ip_pos',        '2',        '地址参数位置',               'NET'),
('addr_mask_pos',      '3',        '子网掩码参数位置',           'NET'),
('addr_gateway_pos',   '4',        '网关参数位置',               'NET'),
('addr_fixed',         '1=STATIC', '设地址时同设的参数（位置=值）', 'NET');

-- Category tree: five top categories under "Dev", three levels below link.
-- "adv" starts collapsed (catg_expand 0).
INSERT INTO "category"
(catg_name, catg_caption, catg_hint, catg_own_category, catg_order, catg_enable, catg_visible, catg_expand) VALUES
('sys',          'System',         'Identity and web page of the module',           'Dev',    1, 1, 1, 1),
('sys_info',     'Identification', 'Facts about the module, read only',             'sys',    1, 1, 1, 1),
('sys_web',      'Web page',       'The built-in configuration web page',           'sys',    2, 1, 1, 1),
('net',          'Network',        'Ethernet side of the module',                   'Dev',    2, 1, 1, 1),
('net_ip',       'IP address',     'How the module gets its address',               'net',    1, 1, 1, 1),
('net_svc',      'Services',       'Time service',                                  'net',    2, 1, 1, 1),
('serial',       'Serial port',    'Serial side of the module',                     'Dev',    3, 1, 1, 1),
('serial_line',  'Line settings',  'Baud rate, character format and wiring',        'serial', 1, 1, 1, 1),
('serial_frame', 'Packing',        'When received serial bytes become one packet',  'serial', 2, 1, 1, 1),
('link',         'Data links',     'Network connections that carry the serial data','Dev',    4, 1, 1, 1),
('link_a',       'Link A',         'First connection, always in use',               'link',   1, 1, 1, 1),
('link_a_keep',  'Keep-alive',     'Keeping link A open',                           'link_a', 1, 1, 1, 1),
('link_b',       'Link B',         'Second connection, off unless enabled',         'link',   2, 1, 1, 1),
('adv',          'Advanced',       'Settings that are rarely changed',              'Dev',    5, 1, 1, 0),
('adv_diag',     'Diagnostics',    'Health and logging',                            'adv',    1, 1, 1, 1);

-- Commands; the words are sent as "AT+<word>".
INSERT INTO "cmd" (cmd_name, cmd_own_category, cmd_order) VALUES
('MODNAME',   'sys',          10),
('VER',       'sys_info',     20),
('MAC',       'sys_info',     30),
('SN',        'sys_info',     40),
('WEBPORT',   'sys_web',      50),
('WEBLANG',   'sys_web',      60),
('HOSTNAME',  'net',          70),
('IPCFG',     'net_ip',       80),
('DNS',       'net_ip',       90),
('NTP',       'net_svc',     100),
('UARTCFG',   'serial_line', 110),
('RS485',     'serial_line', 120),
('PACKTIME',  'serial_frame',130),
('PACKLEN',   'serial_frame',140),
('LINKA',     'link_a',      150),
('LINKASTA',  'link_a',      160),
('IDLECLOSE', 'link_a',      170),
('KEEPA',     'link_a_keep', 180),
('HEARTA',    'link_a_keep', 190),
('LINKB',     'link_b',      200),
('LINKBSTA',  'link_b',      210),
('REGPKT',    'adv',         220),
('SELFTEST',  'adv_diag',    230),
('LOGLEVEL',  'adv_diag',    240),
('UPTIME',    'adv_diag',    250);

-- Parameters, in the order of the AT value list.
INSERT INTO "param"
(param_own_cmd, param_order, param_name, param_caption, param_hint, param_type, param_optional, param_def) VALUES
('MODNAME',  1, 'name',     'Module name',     'Name reported in search replies, up to 20 characters', 'TcxTextEditProperties', '', 'SE-Bridge'),
('VER',      1, 'fw',       'Firmware',        'Firmware version, read only',              'TcxMaskEditProperties', '', '2.1.0'),
('VER',      2, 'hw',       'Hardware',        'Hardware revision, read only',             'TcxMaskEditProperties', '', 'B'),
('MAC',      1, 'mac',      'MAC address',     '12 hexadecimal digits, read only',         'TcxMaskEditProperties', '', '02005E100001'),
('SN',       1, 'sn',       'Serial number',   'Factory serial number, read only',         'TcxMaskEditProperties', '', 'SB21-000001'),
('WEBPORT',  1, 'port',     'Web port',        'TCP port of the configuration page, 1-65535', 'TcxTextEditProperties', '', '80'),
('WEBLANG',  1, 'lang',     'Page language',   'Language of the configuration page',       'TcxRadioGroupProperties', 'EN,CN', 'EN'),
('HOSTNAME', 1, 'host',     'Host name',       'Name sent to the DHCP server',             'TcxTextEditProperties', '', 'se-bridge'),
('IPCFG',    1, 'mode',     'Address mode',    'STATIC: the fields below; DHCP: from the network', 'TcxComboBoxProperties', 'STATIC,DHCP', 'DHCP'),
('IPCFG',    2, 'ip',       'IP address',      'Used in STATIC mode',                      'TcxTextEditProperties', '', '192.168.1.50'),
('IPCFG',    3, 'mask',     'Subnet mask',     'Used in STATIC mode',                      'TcxTextEditProperties', '', '255.255.255.0'),
('IPCFG',    4, 'gateway',  'Gateway',         'Used in STATIC mode',                      'TcxTextEditProperties', '', '192.168.1.1'),
('DNS',      1, 'primary',  'Primary DNS',     'Name server asked first',                  'TcxTextEditProperties', '', '192.168.1.1'),
('DNS',      2, 'secondary','Secondary DNS',   'Name server asked when the first fails',   'TcxTextEditProperties', '', '9.9.9.9'),
('NTP',      1, 'state',    'Time sync',       'Sets the clock from a time server',        'TcxRadioGroupProperties', 'ON,OFF', 'OFF'),
('NTP',      2, 'server',   'Time server',     'Host name or address',                     'TcxTextEditProperties', '', 'pool.ntp.org'),
('NTP',      3, 'zone',     'Time zone',       'Offset from UTC in hours',                 'TcxComboBoxProperties', 'UTC-5,UTC,UTC+1,UTC+8', 'UTC'),
('UARTCFG',  1, 'baud',     'Baud rate',       'Bits per second; other rates may be typed', 'TcxComboBoxProperties', '1200,2400,4800,9600,19200,38400,57600,115200,230400,460800', '115200'),
('UARTCFG',  2, 'databits', 'Data bits',       'Bits per character',                       'TcxRadioGroupProperties', '7,8', '8'),
('UARTCFG',  3, 'parity',   'Parity',          'Parity bit of each character',             'TcxComboBoxProperties', 'NONE,ODD,EVEN,MARK,SPACE', 'NONE'),
('UARTCFG',  4, 'stopbits', 'Stop bits',       'Stop bits of each character',              'TcxRadioGroupProperties', '1,2', '1'),
('UARTCFG',  5, 'flow',     'Flow control',    'Hardware or software handshake',           'TcxComboBoxProperties', 'NONE,RTSCTS,"XON XOFF"', 'NONE'),
('RS485',    1, 'state',    'RS-485 mode',     'Drives the transmitter enable line',       'TcxRadioGroupProperties', 'ON,OFF', 'OFF'),
('RS485',    2, 'delay',    'Turnaround (us)', 'Wait after the last bit before releasing the line', 'TcxTextEditProperties', '', '0'),
('PACKTIME', 1, 'ms',       'Gap time (ms)',   'A pause this long ends a packet',          'TcxTextEditProperties', '', '20'),
('PACKLEN',  1, 'bytes',    'Packet length',   'A packet this long is sent at once, 16-1460', 'TcxTextEditProperties', '', '1024'),
('LINKA',    1, 'mode',     'Mode',            'Role of the module on this link',          'TcxComboBoxProperties', 'TCPS,TCPC,UDPS,UDPC,"HTTP Client"', 'TCPC'),
('LINKA',    2, 'host',     'Remote host',     'Server to connect to in client modes',     'TcxTextEditProperties', '', '192.168.1.100'),
('LINKA',    3, 'rport',    'Remote port',     'Port of the remote host',                  'TcxTextEditProperties', '', '8234'),
('LINKA',    4, 'lport',    'Local port',      'Port the module listens on in server modes; 0 picks any', 'TcxTextEditProperties', '', '8234'),
('LINKASTA', 1, 'state',    'Link A state',    'IDLE, CONNECTING or CONNECTED, read only', 'TcxMaskEditProperties', '', 'IDLE'),
('IDLECLOSE',1, 'seconds',  'Idle close (s)',  'Closes link A after this long without data; 0 never', 'TcxTextEditProperties', '', '0'),
('KEEPA',    1, 'state',    'Keep-alive',      'TCP keep-alive probes on link A',          'TcxRadioGroupProperties', 'ON,OFF', 'ON'),
('KEEPA',    2, 'seconds',  'Probe interval (s)', 'Time between probes',                   'TcxTextEditProperties', '', '60'),
('HEARTA',   1, 'target',   'Heartbeat to',    'Where the heartbeat text goes',            'TcxRadioGroupProperties', 'NONE,NET,UART', 'NONE'),
('HEARTA',   2, 'text',     'Heartbeat text',  'Sent every 30 seconds',                    'TcxTextEditProperties', '', 'alive'),
('LINKB',    1, 'state',    'Link B',          'Switches the second connection on',        'TcxRadioGroupProperties', 'ON,OFF', 'OFF'),
('LINKB',    2, 'mode',     'Mode',            'Client modes only on link B',              'TcxComboBoxProperties', 'TCPC,UDPC', 'TCPC'),
('LINKB',    3, 'host',     'Remote host',     'Server to connect to',                     'TcxTextEditProperties', '', '192.168.1.101'),
('LINKB',    4, 'rport',    'Remote port',     'Port of the remote host',                  'TcxTextEditProperties', '', '8235'),
('LINKBSTA', 1, 'state',    'Link B state',    'IDLE, CONNECTING or CONNECTED, read only', 'TcxMaskEditProperties', '', 'IDLE'),
('REGPKT',   1, 'kind',     'Register packet', 'Sent first on every new connection',       'TcxComboBoxProperties', 'NONE,MAC,SN,TEXT', 'NONE'),
('REGPKT',   2, 'text',     'Register text',   'Used with TEXT',                           'TcxTextEditProperties', '', 'hello'),
('LOGLEVEL', 1, 'level',    'Log level',       'Detail of the module''s own log',          'TcxRadioGroupProperties', 'OFF,ERROR,INFO,DEBUG', 'ERROR'),
('UPTIME',   1, 'seconds',  'Up time (s)',     'Seconds since the last start, read only',  'TcxMaskEditProperties', '', '0');

-- Macros of the perform toolbar. An empty pfm_content sends "AT+<pfm_name>\r";
-- [0d] and [0a] stand for CR and LF.
INSERT INTO "perform" (pfm_name, pfm_caption, pfm_bolda, pfm_content, pfm_order) VALUES
('RESTART',  'Restart',        1, '',                         1),
('SAVE',     'Save settings',  0, 'AT+SAVE[0d]',              2),
('SELFTEST', 'Self test',      0, 'AT+SELFTEST[0d][0a]',      3),
('FACTORY',  'Factory reset',  0, 'AT+FACTORY[0d]',           4);

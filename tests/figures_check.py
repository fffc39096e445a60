#!/usr/bin/env python3
"""An independent check of the program's figures.

Reads a log in the common or combined format on its own (its own parse of
the lines, its own visits and unique visitors, bots found by searching each
user agent for the crawler list's patterns with Python's re, in the list's
order), computes the figures from their definitions (doc/json.md) and
compares them with the JSON document the program writes for the same log:
the totals, the dates, the hours, the status codes, and each list's entries
and how many it left out. Browser and operating-system families are not
checked: they would need the user-agent rules, which the program has built
in and this script does not read.

  figures_check.py --crawlers LIST.json --program BIN LOG   run BIN --json -
  figures_check.py --crawlers LIST.json --json DOC.json LOG compare with DOC
  figures_check.py --real-log NAME ...                      LOG is NAME in the
      folder $LA_REAL_LOG_DIR; exits 77 (skipped) when that is unset or the
      log is absent
  figures_check.py --doc doc/json.md ...                    also checks that the
      document has exactly the keys doc/json.md lists
  figures_check.py --self-test                              checks this
      script's own figures on tests/figures_fixture.log

Exit status 0 when all agree, 1 with one line per difference otherwise, 77
when the check is skipped, 2 after a usage error.
"""

import argparse
import calendar
import datetime
import json
import os
import re
import subprocess
import sys

SKIPPED = 77
LIST_ROWS = 50

# The extensions of paths that are no view: style sheets, scripts, images,
# fonts, media, archives, documents, data files.
STATIC_EXTENSIONS = (
    ".css .js .mjs .map .json .xml .rss .txt .ico .png .jpg .jpeg .gif .webp "
    ".avif .svg .bmp .tif .tiff .woff .woff2 .ttf .otf .eot .swf .flv .mp3 "
    ".mp4 .webm .ogg .wav .m4a .mov .avi .mpg .mpeg .pdf .zip .gz .tgz .tar "
    ".rar .7z .exe .iso .dmg .csv .xls .xlsx .doc .docx .ppt .pptx").split()

MONTHS = {name: number for number, name in enumerate(calendar.month_abbr)
          if name}

# A quoted field as servers write it: a backslash escapes the next byte.
QUOTED = r'"((?:[^"\\]|\\.)*)"'
# client, identity, user, [time], "request", then the rest of the line.
TIME = re.compile(
    r'^(\d\d)/([A-Z][a-z][a-z])/(\d{4}):(\d\d):(\d\d):(\d\d) ([+-])(\d\d)(\d\d)$')
# After the request: status, size, then optionally referrer and agent.
AFTER_REQUEST = re.compile(
    r'^(\S*)(?: (\S*))?(?: ' + QUOTED + r'(?: (?:' + QUOTED + r'|"(.*)))?)?')


class Record:
    """One request as the definitions read it."""

    def __init__(self, client, time, method, path, status, size, referrer,
                 agent):
        self.client = client
        self.time = time  # (date "YYYY-MM-DD", hour, moment, ISO text) or None
        self.method = method
        self.path = path  # before any '?'
        self.status = status
        self.size = size
        self.referrer = referrer
        self.agent = agent


def number(text):
    """A status or size: its digits' value, 0 when it is no number."""
    return int(text) if text and text.isdigit() else 0


def read_time(text):
    """(date, hour, moment, ISO 8601 text) of a written time, or None."""
    match = TIME.match(text)
    if not match:
        return None
    day, month_name, year, hour, minute, second, sign, zone_h, zone_m = (
        match.groups())
    month = MONTHS.get(month_name)
    day, year, hour, minute, second = map(int, (day, year, hour, minute,
                                                second))
    if month is None or hour > 23 or minute > 59 or second > 60:
        return None
    second = min(second, 59)  # a leap second is the last of its minute
    try:
        written = datetime.datetime(year, month, day, hour, minute, second)
    except ValueError:
        return None
    offset = (int(zone_h) * 60 + int(zone_m)) * 60 * (1 if sign == '+' else -1)
    moment = calendar.timegm(written.timetuple()) - offset
    iso = '%s%s%s:%s' % (written.strftime('%Y-%m-%dT%H:%M:%S'), sign, zone_h,
                         zone_m)
    return (written.strftime('%Y-%m-%d'), hour, moment, iso)


# A record of the common format as the program's record parser reads it:
# the first token up to a space, then the time between the first '[' and the
# next ']', then the path from the next '/' up to a space; the record ends at
# the first line feed after that. A line that lacks one of these delimiters
# runs on into the lines after it, and so do those.
RECORD_HEAD = re.compile(r'([^ ]*) [^\[]*\[([^\]]*)\]([^/]*)(/[^ ]*) ', re.S)


def joined_records(lines):
    """The texts of the records the lines make, a record's lines joined by
    line feeds; what the last record lacks to be complete is no record."""
    pending = []
    for line in lines:
        pending.append(line)
        if RECORD_HEAD.match('\n'.join(pending)):
            yield '\n'.join(pending)
            pending = []


def unescaped(quoted):
    """A quoted field's text, its \\" and \\\\ read as the byte they stand for."""
    return re.sub(r'\\(["\\])', r'\1', quoted)


def parse_record(text):
    """The Record of one record's text (see joined_records)."""
    head = RECORD_HEAD.match(text)
    client, time_text, before_path, path = head.groups()
    # The method: the word after the first '"' between the time and the path.
    quote = before_path.find('"')
    method = re.match(r'[^ "]*', before_path[quote + 1:]).group(0) \
        if quote >= 0 else ''
    # The rest of the line that ends the record, after the path's space.
    rest = text[head.end():].split('\n')[-1] if '\n' in text[head.end():] \
        else text[head.end():]
    # The request line ends at the first '"' that opens no quoted text (one
    # not at the start or after a space); the status and size follow it.
    after = rest
    for at, char in enumerate(rest):
        if char == '"':
            if at > 0 and rest[at - 1] != ' ':
                after = rest[at + 1:].lstrip(' ')
            break
    status_text, size_text, referrer, agent, cut_agent = (
        AFTER_REQUEST.match(after).groups())
    if agent is None:
        agent = cut_agent  # an agent without its closing quote
    referrer = unescaped(referrer or '')
    agent = unescaped(agent or '')
    # A request line without a protocol ends in a quote right after the
    # path, which is no part of it.
    if path.endswith('"'):
        path = path[:-1]
    return Record(client, read_time(time_text), method, path.split('?')[0],
                  number(status_text), number(size_text),
                  '' if referrer == '-' else referrer,
                  '' if agent == '-' else agent)


def is_view(record):
    path = record.path.lower()
    return (record.method in ('GET', 'POST') and
            (200 <= record.status <= 299 or record.status == 304) and
            not any(path.endswith(ext) for ext in STATIC_EXTENSIONS))


def referring_host(referrer):
    """The host of an absolute http or https URL, lower case, else None."""
    match = re.match(r'^[Hh][Tt][Tt][Pp][Ss]?://([^/?#]*)', referrer)
    if not match:
        return None
    host = match.group(1).rsplit('@', 1)[-1]
    if host.startswith('['):
        host = host[:host.find(']') + 1] if ']' in host else host
    else:
        host = host.split(':')[0]
    return host.lower() or None


class Ranking:
    """Counts by key; ordered by count, ties by first appearance."""

    def __init__(self):
        self.counts = {}  # insertion order is first appearance

    def add(self, key, count=1):
        self.counts[key] = self.counts.get(key, 0) + count

    def ranked(self):
        order = sorted(enumerate(self.counts.items()),
                       key=lambda item: (-item[1][1], item[0]))
        return [entry for _, entry in order]


class BotFinder:
    """The first crawler pattern whose search finds the agent, per agent."""

    def __init__(self, patterns):
        self.patterns = [(text, re.compile(text)) for text in patterns]
        self.found = {}

    def bot(self, agent):
        if agent not in self.found:
            self.found[agent] = next(
                (text for text, pattern in self.patterns
                 if pattern.search(agent)), None)
        return self.found[agent]


def compute(lines, bots):
    """The figures of the log's lines, in the JSON document's layout."""
    totals = dict.fromkeys(
        ('records', 'skipped_lines', 'unreadable_times', 'requests',
         'bot_requests', 'views', 'visits', 'unique_visitors', 'clients',
         'bytes'), 0)
    dates = {}
    hours = [0] * 24
    clients = set()
    visitors_of_date = {}
    latest_of_pair = {}
    status, not_found, errors, pages, referrers, bot_list = (
        Ranking(), Ranking(), Ranking(), Ranking(), Ranking(), Ranking())
    first = last = None  # (moment, ISO text) of the earliest and latest
    for text in joined_records(lines):
        record = parse_record(text)
        totals['records'] += 1
        totals['bytes'] += record.size
        clients.add(record.client)
        status.add(record.status)
        bot = bots.bot(record.agent)
        view = bot is None and is_view(record)
        date = None
        if record.time is None:
            totals['unreadable_times'] += 1
        else:
            date, hour, moment, iso = record.time
            if first is None or moment < first[0]:
                first = (moment, iso)
            if last is None or moment > last[0]:
                last = (moment, iso)
            figures = dates.setdefault(date, dict.fromkeys(
                ('requests', 'bot_requests', 'views', 'visits',
                 'unique_visitors', 'bytes'), 0))
            figures['bytes'] += record.size
            if view:
                figures['views'] += 1
                hours[hour] += 1
        if bot is not None:
            totals['bot_requests'] += 1
            bot_list.add(bot)
            if date:
                dates[date]['bot_requests'] += 1
            continue
        totals['requests'] += 1
        if view:
            totals['views'] += 1
            pages.add(record.path)
        if record.status == 404:
            not_found.add(record.path)
        if 500 <= record.status <= 599:
            errors.add(record.path)
        host = referring_host(record.referrer)
        if host:
            referrers.add(host)
        if date is None:
            continue
        dates[date]['requests'] += 1
        pair = (record.client, record.agent)
        visitors_of_date.setdefault(date, set()).add(pair)
        latest = latest_of_pair.get(pair)
        if latest is None or moment > latest + 1800:
            dates[date]['visits'] += 1
            totals['visits'] += 1
        latest_of_pair[pair] = moment if latest is None else max(latest,
                                                                 moment)
    for date, pairs in visitors_of_date.items():
        dates[date]['unique_visitors'] = len(pairs)
        totals['unique_visitors'] += len(pairs)
    totals['clients'] = len(clients)

    def listed(ranking, text_key, count_key):
        entries = ranking.ranked()
        return ([{text_key: text, count_key: count}
                 for text, count in entries[:LIST_ROWS]],
                max(0, len(entries) - LIST_ROWS))

    figures = {
        'first_time': first[1] if first else None,
        'last_time': last[1] if last else None,
        'totals': totals,
        'dates': [dict(date=date, **dates[date]) for date in sorted(dates)],
        'hours': [{'hour': hour, 'views': views}
                  for hour, views in enumerate(hours)],
        'more': {},
    }
    for key, ranking, text_key, count_key in (
            ('status', status, 'code', 'records'),
            ('not_found', not_found, 'path', 'requests'),
            ('server_errors', errors, 'path', 'requests'),
            ('pages', pages, 'path', 'views'),
            ('referrers', referrers, 'host', 'requests'),
            ('bots', bot_list, 'pattern', 'requests')):
        figures[key], figures['more'][key] = listed(ranking, text_key,
                                                    count_key)
    # A common or combined log names no virtual host.
    figures['hosts'], figures['more']['hosts'] = [], 0
    return figures


def read_lines(path):
    """The log's lines as text: each byte that is no valid UTF-8 as U+FFFD,
    as the JSON document writes it; a trailing CR dropped."""
    with open(path, 'rb') as log:
        data = log.read()
    if data.startswith(b'\xef\xbb\xbf'):
        data = data[3:]
    text = data.decode('utf-8', 'surrogateescape')
    text = re.sub('[\udc80-\udcff]', '\ufffd', text)
    lines = text.split('\n')
    if lines and lines[-1] == '':
        lines.pop()
    return [line[:-1] if line.endswith('\r') else line for line in lines]


def read_crawlers(path):
    with open(path, encoding='utf-8') as list_file:
        return [entry['pattern'] for entry in json.load(list_file)]


def compare(expected, document):
    """One line for each figure the document gives otherwise."""
    differences = []
    for key in ('first_time', 'last_time'):
        if document.get(key) != expected[key]:
            differences.append('%s: %r, expected %r' %
                               (key, document.get(key), expected[key]))
    for key, value in expected['totals'].items():
        got = document.get('totals', {}).get(key)
        if got != value:
            differences.append('totals.%s: %r, expected %r' % (key, got, value))
    for key in ('dates', 'hours', 'status', 'not_found', 'server_errors',
                'pages', 'referrers', 'bots', 'hosts'):
        got = document.get(key, [])
        want = expected[key]
        if len(got) != len(want):
            differences.append('%s: %d entries, expected %d' %
                               (key, len(got), len(want)))
        for index, (got_entry, want_entry) in enumerate(zip(got, want)):
            if got_entry != want_entry:
                differences.append('%s[%d]: %s, expected %s' % (
                    key, index, json.dumps(got_entry, ensure_ascii=False),
                    json.dumps(want_entry, ensure_ascii=False)))
    for key, value in expected['more'].items():
        got = document.get('more', {}).get(key)
        if got != value:
            differences.append('more.%s: %r, expected %r' % (key, got, value))
    return differences


def documented_keys(doc_path):
    """The key paths the first column of doc/json.md's tables lists."""
    keys = set()
    with open(doc_path, encoding='utf-8') as doc:
        for line in doc:
            match = re.match(r'^\| `([a-z_.\[\]]+)` \|', line)
            if match:
                keys.add(match.group(1))
    return keys


def key_paths(value, path=''):
    """Every key of a JSON value as a path: 'totals.records', 'dates[].date'."""
    keys = set()
    if isinstance(value, dict):
        for key, item in value.items():
            inner = path + '.' + key if path else key
            keys.add(inner)
            keys |= key_paths(item, inner)
    elif isinstance(value, list):
        for item in value:
            keys |= key_paths(item, path + '[]')
    return keys


def self_test():
    """This script's figures of tests/figures_fixture.log, against the
    figures worked out by hand from the definitions."""
    here = os.path.dirname(os.path.abspath(__file__))
    lines = read_lines(os.path.join(here, 'figures_fixture.log'))
    bots = BotFinder([r'Googlebot\/', r'bingbot', r'[wW]get'])
    got = compute(lines, bots)
    expected = {
        'first_time': '2026-12-01T10:00:00+00:00',
        # 10:00 at -05:00 is 15:00 UTC, after every other record.
        'last_time': '2026-12-02T10:00:00-05:00',
        # The last line, a request without a path, would run on into the
        # next line: with none after it, it is no record.
        'totals': {'records': 18, 'skipped_lines': 0, 'unreadable_times': 1,
                   'requests': 15, 'bot_requests': 3, 'views': 9,
                   'visits': 8, 'unique_visitors': 8, 'clients': 7,
                   'bytes': 60048},
        'dates': [
            # Visits: the first of 192.0.2.1, its second after 1801 s (the
            # request 1800 s after the one before continued the first; the
            # one out of time order, and the one 1189 s after the latest
            # before it, continue the second), and 192.0.2.2's HEAD request.
            {'date': '2026-12-01', 'requests': 7, 'bot_requests': 2,
             'views': 5, 'visits': 3, 'unique_visitors': 2, 'bytes': 5168},
            # 192.0.2.2's 404 twenty minutes after midnight continues its
            # visit of the day before, but it is a unique visitor again.
            {'date': '2026-12-02', 'requests': 7, 'bot_requests': 1,
             'views': 3, 'visits': 5, 'unique_visitors': 6, 'bytes': 54870},
        ],
        'hours': [{'hour': hour, 'views': {10: 4, 11: 4}.get(hour, 0)}
                  for hour in range(24)],
        'status': [{'code': 200, 'records': 14}, {'code': 404, 'records': 2},
                   {'code': 304, 'records': 1}, {'code': 500, 'records': 1}],
        'not_found': [{'path': '/missing.html', 'requests': 1},
                      {'path': '/x%FF\ufffd.html', 'requests': 1}],
        'server_errors': [{'path': '/cgi-bin/form.php', 'requests': 1}],
        'pages': [{'path': '/', 'views': 3}, {'path': '/about.html', 'views': 2},
                  {'path': '/news/', 'views': 2},
                  {'path': '/when.html', 'views': 1},
                  {'path': '/index.html', 'views': 1}],
        'referrers': [{'host': 'www.example.org', 'requests': 1},
                      {'host': 'example.org', 'requests': 1}],
        'bots': [{'pattern': r'Googlebot\/', 'requests': 2},
                 {'pattern': 'bingbot', 'requests': 1}],
        'hosts': [],
        'more': dict.fromkeys(('status', 'not_found', 'server_errors', 'pages',
                               'referrers', 'bots', 'hosts'), 0),
    }
    failures = compare(expected, got)
    # The parse of single lines: a missing closing quote on the agent, a
    # request without protocol, a "-" request, sizes that are no number.
    cases = [
        ('a - - [01/Aug/1995:00:00:01 -0400] "GET /ksc.html" 200 7280',
         ('GET', '/ksc.html', 200, 7280, '', '')),
        ('a - - [20/May/2015:12:05:17 +0000] "GET /c.py HTTP/1.1" 200 235 '
         '"-" "Mozilla/5.0 (compatible; Googlebot/2.1; +http://x/bot.html',
         ('GET', '/c.py', 200, 235, '',
          'Mozilla/5.0 (compatible; Googlebot/2.1; +http://x/bot.html')),
        ('a - - [20/May/2015:12:05:17 +0000] "GET /a?b=\\"c\\" HTTP/1.1" x '
         '12x "r" "u"',
         ('GET', '/a', 0, 0, 'r', 'u')),
    ]
    for line, want in cases:
        record = parse_record(line)
        parsed = (record.method, record.path, record.status, record.size,
                  record.referrer, record.agent)
        if parsed != want:
            failures.append('parse %r: %r, expected %r' % (line, parsed, want))
    for text, want in (('31/Dec/2026:23:59:60 +0100',
                        ('2026-12-31', 23, 1798757999,
                         '2026-12-31T23:59:59+01:00')),
                       ('30/Feb/2026:10:00:00 +0000', None),
                       ('01/Dec/2026:10:00:00', None)):
        if read_time(text) != want:
            failures.append('time %r: %r, expected %r' %
                            (text, read_time(text), want))
    for referrer, want in (('HTTPS://User:pw@Host.Example:80/p', 'host.example'),
                           ('http://[2001:db8::1]:8080/', '[2001:db8::1]'),
                           ('ftp://example.org/', None), ('/relative', None),
                           ('-', None)):
        if referring_host(referrer) != want:
            failures.append('referrer %r: %r, expected %r' %
                            (referrer, referring_host(referrer), want))
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('log', nargs='?')
    parser.add_argument('--crawlers', help='the crawler list (JSON)')
    parser.add_argument('--program', help='the program, run with --json -')
    parser.add_argument('--json', help="the program's document of LOG")
    parser.add_argument('--real-log', action='store_true',
                        help='LOG is a name in $LA_REAL_LOG_DIR')
    parser.add_argument('--doc', help='doc/json.md: check the keys too')
    parser.add_argument('--self-test', action='store_true')
    args = parser.parse_args()

    if args.self_test:
        failures = self_test()
    else:
        if not args.log or not args.crawlers or not (args.program or args.json):
            parser.error('LOG, --crawlers and --program or --json are needed')
        log = args.log
        if args.real_log:
            folder = os.environ.get('LA_REAL_LOG_DIR')
            if not folder or not os.path.isfile(os.path.join(folder, log)):
                print('skipped: %s is not in $LA_REAL_LOG_DIR' % log)
                return SKIPPED
            log = os.path.join(folder, log)
        if args.json:
            with open(args.json, encoding='utf-8') as document_file:
                document = json.load(document_file)
        else:
            run = subprocess.run([args.program, '--json', '-', '--', log],
                                 capture_output=True, check=False)
            if run.returncode != 0:
                print('%s exited with %d: %s' % (
                    args.program, run.returncode,
                    run.stderr.decode(errors='replace').strip()))
                return 1
            document = json.loads(run.stdout.decode('utf-8'))
        if not os.path.isfile(args.crawlers):
            print('no crawler list at %s' % args.crawlers)
            return 1
        expected = compute(read_lines(log), BotFinder(read_crawlers(
            args.crawlers)))
        failures = compare(expected, document)
        if args.doc:
            got, documented = key_paths(document), documented_keys(args.doc)
            # Keys inside an empty list cannot show, nor "chosen" without
            # the options that choose records; the others must.
            failures += ['key not documented: ' + key
                         for key in sorted(got - documented)]
            failures += ['documented key missing: ' + key
                         for key in sorted(documented - got)
                         if key != 'chosen' and (
                             '[]' not in key or
                             document.get(key.split('[]')[0]))]
    for failure in failures:
        print(failure)
    if not failures:
        print('figures agree')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

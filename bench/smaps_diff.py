#!/usr/bin/env python3
"""Resident memory per mapped file in two /proc/PID/smaps copies (from
bench_startup --smaps=FILE and bench_startup_floor --smaps=FILE): what the
first has that the second has not, largest first, split into file-backed
clean pages and private dirty pages (relocations, data, heap).
    python3 bench/smaps_diff.py PLAYER.smaps FLOOR.smaps [rows]"""
import collections
import re
import sys


def read(path):
    rss = collections.defaultdict(lambda: [0, 0])  # name -> [Rss kB, Private_Dirty kB]
    name = None
    head = re.compile(r'^[0-9a-f]+-[0-9a-f]+ ')
    for line in open(path):
        if head.match(line):
            parts = line.split(None, 5)
            name = parts[5].strip() if len(parts) > 5 else '[anon]'
        elif line.startswith('Rss:'):
            rss[name][0] += int(line.split()[1])
        elif line.startswith('Private_Dirty:'):
            rss[name][1] += int(line.split()[1])
    return rss


def main():
    a, b = read(sys.argv[1]), read(sys.argv[2])
    rows = int(sys.argv[3]) if len(sys.argv) > 3 else 40
    ta, tb = sum(v[0] for v in a.values()), sum(v[0] for v in b.values())
    print(f'Rss total {ta / 1024:.1f} MB vs {tb / 1024:.1f} MB: {(ta - tb) / 1024:+.1f} MB')
    diff = []
    for name in set(a) | set(b):
        ra, rb = a.get(name, [0, 0]), b.get(name, [0, 0])
        if ra[0] != rb[0]:
            diff.append((ra[0] - rb[0], ra[1] - rb[1], ra[0], name))
    diff.sort(key=lambda d: -abs(d[0]))
    print(f'{"Δ Rss kB":>9} {"Δ dirty kB":>10} {"Rss kB":>7}  mapping')
    for d_rss, d_dirty, rss_a, name in diff[:rows]:
        print(f'{d_rss:>9} {d_dirty:>10} {rss_a:>7}  {name}')


if __name__ == '__main__':
    main()

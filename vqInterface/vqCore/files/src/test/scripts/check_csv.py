#!/usr/bin/python3
"""Independent reader of CSV saves (standard library only).

  check_csv.py fields FILE SEP
      Prints every record of FILE, one per line, each field as the hex of its
      bytes, fields separated by one blank ("-" for an empty field). A
      one-character SEP is read by the csv module, a longer one by splitting
      at SEP outside quotes.
  check_csv.py save FOLDER SEP [KEY EXPECTED]
      Parses FOLDER/structure.xml with xml.etree and checks every described
      node: each listed file exists, begins with a header line, the chunk
      field counts 0, 1, ... and the records per chunk match chunk_size.
      With KEY and EXPECTED (one demodulator sample per line: chunk, timestamp,
      bits, trigger, x, y, freq, phase, auxin0, auxin1), the node KEY must
      hold exactly those samples in that order.
"""
import csv
import io
import math
import os
import sys
import xml.etree.ElementTree as ET


def split_records(text, sep):
    """Records of text split at sep outside double quotes."""
    records, fields, field = [], [], []
    i, quoted, n = 0, False, len(text)
    at_field_start = True
    while i < n:
        c = text[i]
        if quoted:
            if c == '"':
                if i + 1 < n and text[i + 1] == '"':
                    field.append('"')
                    i += 2
                    continue
                quoted = False
                i += 1
                continue
            field.append(c)
            i += 1
            continue
        if c == '"' and at_field_start:
            quoted = True
            at_field_start = False
            i += 1
            continue
        if text.startswith(sep, i):
            fields.append(''.join(field))
            field = []
            at_field_start = True
            i += len(sep)
            continue
        if c == '\n':
            fields.append(''.join(field))
            records.append(fields)
            fields, field = [], []
            at_field_start = True
            i += 1
            continue
        field.append(c)
        at_field_start = False
        i += 1
    if field or fields:
        fields.append(''.join(field))
        records.append(fields)
    return records


def read_records(path, sep):
    with open(path, 'r', encoding='utf-8', errors='surrogateescape', newline='') as f:
        text = f.read()
    if len(sep) == 1:
        return [row for row in csv.reader(io.StringIO(text, newline=''), delimiter=sep)]
    return split_records(text, sep)


def cmd_fields(path, sep):
    for row in read_records(path, sep):
        out = []
        for field in row:
            data = field.encode('utf-8', errors='surrogateescape')
            out.append(data.hex() if data else '-')
        print(' '.join(out))
    return 0


def fail(message):
    print('FAIL: ' + message)
    return 1


def described_nodes(root):
    """(sub-directory name, node element) for every node, in document order."""
    result = []

    def walk(element, names):
        for child in element:
            if child.tag == 'node':
                result.append(('.'.join(names), child))
            elif child.tag != 'header':
                walk(child, names + [child.tag])

    walk(root, [])
    return result


def close_enough(text, value):
    got = float(text)
    if math.isnan(value):
        return math.isnan(got)
    if math.isinf(value):
        return got == value
    return abs(got - value) <= 1e-5 * abs(value) + 1e-300


def cmd_save(folder, sep, key=None, expected=None):
    tree = ET.parse(os.path.join(folder, 'structure.xml'))
    root = tree.getroot()
    if root.tag != 'root':
        return fail('document element is ' + root.tag)
    header = root.find('header')
    if header is None or header.findtext('version') != '1' or header.findtext('sessionID') != 'sessionID':
        return fail('header missing or wrong')
    rows_of = {}
    nodes = described_nodes(root)
    for subdir, node in nodes:
        node_key = node.get('key')
        files = node.findtext('files').split()
        if int(node.findtext('file_count')) != len(files):
            return fail('%s: file_count %s for %d files' % (node_key, node.findtext('file_count'), len(files)))
        sizes = [int(s) for s in (node.findtext('chunk_size') or '').split()]
        if int(node.findtext('chunk_count')) != len(sizes):
            return fail('%s: chunk_count does not match chunk_size' % node_key)
        columns = list(node.find('signals'))
        fixed = [c for c in columns if not c.tag.endswith('-n')]
        # A cluster record is one line per entry, sharing chunk and timestamp.
        per_line = node.find('type').get('description') != 'vqAnyCluster'
        counts, rows, last = [], [], None
        for name in files:
            path = os.path.join(folder, subdir, name)
            if not os.path.isfile(path):
                if not sizes:
                    continue
                return fail('%s: listed file %s missing' % (node_key, path))
            records = read_records(path, sep)
            if not records or records[0][0] != 'chunk':
                return fail('%s: %s lacks its header line' % (node_key, path))
            for record in records[1:]:
                if fixed and len(record) < len(fixed):
                    return fail('%s: line with %d fields, %d columns' % (node_key, len(record), len(fixed)))
                if fixed and len(fixed) == len(columns) and len(record) != len(fixed):
                    return fail('%s: line with %d fields, %d columns' % (node_key, len(record), len(fixed)))
                chunk = int(record[0])
                if chunk == len(counts):
                    counts.append(0)
                if chunk != len(counts) - 1:
                    return fail('%s: chunk field %d out of order' % (node_key, chunk))
                if per_line or (record[0], record[1]) != last:
                    counts[-1] += 1
                last = (record[0], record[1])
                rows.append(record)
        if counts != sizes:
            return fail('%s: records per chunk %s, chunk_size %s' % (node_key, counts, sizes))
        # A stream's samples missing per chunk: one count per chunk, at least
        # the chunk's lines of NaN values (a placeholder stands for one).
        lost = node.findtext('dataloss')
        if lost is not None:
            lost = [int(s) for s in lost.split()]
            if len(lost) != len(sizes):
                return fail('%s: dataloss %s for %d chunks' % (node_key, lost, len(sizes)))
            holes = [0] * len(sizes)
            for record in rows:
                holes[int(record[0])] += record[2].strip().lower() == 'nan'
            if any(h > n for h, n in zip(holes, lost)):
                return fail('%s: NaN lines per chunk %s, dataloss %s' % (node_key, holes, lost))
        rows_of.setdefault(node_key, []).extend(rows)
    if key is not None:
        rows = rows_of.get(key)
        if rows is None:
            return fail('node %s not described' % key)
        with open(expected) as f:
            wanted = [line.split() for line in f if line.strip()]
        if len(rows) != len(wanted):
            return fail('%d samples read, %d expected' % (len(rows), len(wanted)))
        for i, (row, want) in enumerate(zip(rows, wanted)):
            # row: chunk; timestamp; x; y; freq; phase; dio; trigger; auxin0; auxin1
            chunk, ts, bits, trigger = (int(v) for v in want[:4])
            x, y, freq, phase, aux0, aux1 = (float(v) for v in want[4:])
            ok = (int(row[0]) == chunk and int(row[1]) == ts and int(row[6]) == bits and int(row[7]) == trigger
                  and close_enough(row[2], x) and close_enough(row[3], y) and close_enough(row[5], phase)
                  and close_enough(row[8], aux0) and close_enough(row[9], aux1)
                  and abs(float(row[4]) - freq) <= 1e-13 * abs(freq))
            if not ok:
                return fail('sample %d: read %s, expected %s' % (i, row, want))
    print('OK %d nodes' % len(nodes))
    return 0


def main(argv):
    if len(argv) >= 3 and argv[0] == 'fields':
        return cmd_fields(argv[1], argv[2])
    if len(argv) in (3, 5) and argv[0] == 'save':
        return cmd_save(*argv[1:])
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

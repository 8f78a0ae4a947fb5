#!/usr/bin/python3
"""Independent reader of the save engine's recordings.

  read_recording.py mat FILE PATH
      Loads FILE with scipy and prints the timestamps of node PATH (for
      example /dev0/demods/0/sample), all its chunks in order, on one line.
  read_recording.py csv FOLDER SEP
      Parses FOLDER/structure.xml with xml.etree and, for every described
      node, reads its listed files with the csv module; prints one line per
      node: sub-directory, key, then the timestamps of every record.
  read_recording.py stamps FILE SEP
      Reads one CSV file with the csv module and prints the timestamps of its
      records on one line.
  read_recording.py nodes FOLDER
      Parses FOLDER/structure.xml with xml.etree and prints the sub-directory
      and key of every described node, one per line.
"""
import csv
import os
import sys
import xml.etree.ElementTree as ET

import numpy as np
import scipy.io


def mat_timestamps(path, node):
    m = scipy.io.loadmat(path, squeeze_me=False)
    parts = node.strip('/').split('/')
    cur = m[parts[0]]
    for part in parts[1:]:
        if part.isdigit():
            cur = cur[0, int(part)]
        else:
            if isinstance(cur, np.ndarray):
                cur = cur[0, 0]
            cur = cur[part]
    chunks = [cur[0, i] for i in range(cur.shape[1])] if cur.dtype == object else [cur]
    stamps = []
    for chunk in chunks:
        stamps.extend(int(t) for t in chunk[0, 0]['timestamp'].ravel())
    print(' '.join(str(t) for t in stamps))


def csv_timestamps(folder, sep):
    root = ET.parse(os.path.join(folder, 'structure.xml')).getroot()
    for sub in root:
        if sub.tag == 'header':
            continue
        for node in sub.iter('node'):
            stamps = []
            for name in node.findtext('files').split():
                with open(os.path.join(folder, sub.tag, name), newline='') as f:
                    rows = list(csv.reader(f, delimiter=sep))
                if rows[0][0] != 'chunk':
                    raise SystemExit('%s: no header line' % name)
                stamps.extend(row[1].strip() for row in rows[1:])
            print(sub.tag, node.get('key'), ' '.join(stamps))


def file_timestamps(path, sep):
    with open(path, newline='') as f:
        rows = list(csv.reader(f, delimiter=sep))
    if rows[0][0] != 'chunk':
        raise SystemExit('%s: no header line' % path)
    print(' '.join(row[1].strip() for row in rows[1:]))


def described_nodes(folder):
    root = ET.parse(os.path.join(folder, 'structure.xml')).getroot()
    for sub in root:
        if sub.tag != 'header':
            for node in sub.iter('node'):
                print(sub.tag, node.get('key'))


if __name__ == '__main__':
    if len(sys.argv) == 4 and sys.argv[1] == 'mat':
        mat_timestamps(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == 'csv':
        csv_timestamps(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == 'stamps':
        file_timestamps(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == 'nodes':
        described_nodes(sys.argv[2])
    else:
        print(__doc__)
        sys.exit(2)

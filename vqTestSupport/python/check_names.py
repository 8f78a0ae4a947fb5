#!/usr/bin/env python3
"""Checks that the names the design gives these pieces can be found where
they live: each row names a file and a name that must stand in it as a word
of its own, in code or in a comment, or as a member with the house's suffix
`_i`. Prints each row that fails and exits 1 on any.

    check_names.py <source root>
    check_names.py --planted <source root>   adds a row whose name is in no
                                             file; it must be reported
"""

import os
import re
import sys

RECORDER = "vqInterface/vqCore/recorder/src/main/include/DAQRecorder.hpp"
UNITS = "vqInterface/vqHttpCore/device/src/main/include/UnitCalculator.hpp"
WAVE = "vqInterface/vqHttpCore/plot/src/main/include/SVGWaveBase.hpp"
PYRAMID = "vqInterface/vqHttpCore/pipeline/src/main/include/SamplePyramidDecimator.hpp"
FIFO = "kt7-server/Fifo/src/main/include/VQFifo.hpp"
FEATURES = "kt7-server/Device/src/main/cpp/FeatureList.cpp"
STATE = "kt7-server/Device/src/main/include/DeviceState.hpp"
DISPATCHER = "kt7-server/Core/src/main/cpp/DispatcherImpl.hpp"

ROWS = [
    # The recorder's count of windows; the wave's unit and its three ranges.
    (RECORDER, "triggersRecorded"),
    (UNITS, "calculateUnit"),
    (WAVE, "dataRange_i"), (WAVE, "visibleRange_i"), (WAVE, "pixelRange_i"),
    # A level's extraction operations and the lists they fill.
    (PYRAMID, "getEnvelope"), (PYRAMID, "calcThd"), (PYRAMID, "EnvelopeVals_t"), (PYRAMID, "ApproxVals_t"),
    (PYRAMID, "Points_t"), (PYRAMID, "xFirst_i"), (PYRAMID, "xLast_i"), (PYRAMID, "approxPeaks"),
    (PYRAMID, "precisePeaks"), (PYRAMID, "fillHistogram"), (PYRAMID, "getPoints"),
    # The older server's FIFO and the names its accessors use for the same calls.
] + [(FIFO, name) for name in (
    "clear", "tryLockRead", "unlockRead", "tryLockWrite", "unlockWrite", "beginWrite", "endWrite", "commitWrite",
    "abortWrite", "beginRead", "endRead", "commitRead", "abortRead", "acquireReader", "releaseReader",
    "acquireWriter", "releaseWriter", "cancelRead", "cancelWrite")] + [
    # The node-group table and the endpoint's fields.
] + [(FEATURES, name) for name in (
    "FeatureInitMap", "RowCount", "ProcessFunc", "getNodeType", "getInitFunc", "getPostInitFunc", "InitFunc",
    "PostInitFunc", "getNodeGroup", "featureCode", "rowCount", "featureHandler", "getNodeId",
    "getCreateChildren", "getPostCreate")] + [(STATE, name) for name in (
    "EPId", "BufferLength", "Buffer", "FeatureIndex", "FeatureInstance", "Offset", "RegisterLength",
    "WriteToDeviceFunc", "RequestFromDeviceFunc", "ReceivedDataFunc", "ReadDataFunc", "WriteDataNumberFunc",
    "WriteDataByteArrayFunc", "createNode")] + [
    # The dispatcher's conversion members, normal and burst.
] + [(DISPATCHER, name) for name in (
    "lastBurstTime", "roundTime", "normalConverted", "burstConverted", "burstInput", "referencedOutput",
    "normalOutput", "normalLength", "burstOutput", "burstLength", "normalConversion", "burstConversion",
    "busyRounds")]

PLANTED = (FIFO, "lockReadTwice")


def missing(root, rows):
    texts = {}
    failed = []
    for path, name in rows:
        if path not in texts:
            try:
                with open(os.path.join(root, path), encoding="utf-8") as f:
                    texts[path] = f.read()
            except OSError:
                texts[path] = None
        text = texts[path]
        if text is None or not re.search(r"\b%s(?:_i)?\b" % re.escape(name), text):
            failed.append((path, name))
    return failed


def main(argv):
    planted = "--planted" in argv
    args = [a for a in argv if a != "--planted"]
    if len(args) != 1:
        print(__doc__)
        return 2
    rows = ROWS + [PLANTED] if planted else ROWS
    failed = missing(args[0], rows)
    if planted:
        if failed != [PLANTED]:
            print("the planted row was not reported alone: %s" % failed)
            return 1
        print("the planted row was reported")
        return 0
    for path, name in failed:
        print("%s: %s is not there" % (path, name))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Prints the table of our times against OpenCV's from one run of korvane_bench.

    bench/ratios.py BUILD/korvane_bench [benchmark flags...]
    bench/ratios.py --json FILE        (the JSON output of such a run)

The benchmark program runs every case with one thread and with all cores (see
bench_main.cpp); the table gives, per routine and size, ns per pixel of ours
and of the OpenCV peer in both passes and the ratio ours / OpenCV (below 1:
ours is faster). Rows without a peer show our times only.
"""
import json
import re
import subprocess
import sys

# (our name pattern, peer name built from its groups). Names without the
# trailing /threads:... and /real_time.
PEERS = [
    (r"BM_Canny/(\d+)/(\d+)/(\d+)", "BM_CvGaussianCanny/{0}/{1}/{2}"),
    (r"BM_Filter<averaging>/(\d+)/(\d+)/(\d+)", "BM_Cv<CV_BLUR>/{0}/{1}/{2}"),
    (r"BM_Filter<binomial>/(\d+)/(\d+)/(\d+)", "BM_Cv<CV_GAUSS>/{0}/{1}/{2}"),
    (r"BM_Filter<Median>/(\d+)/(\d+)/(\d+)", "BM_Cv<CV_MEDIAN>/{0}/{1}/{2}"),
    (r"BM_Filter<CWMedian>/(\d+)/(\d+)/(\d+)", "BM_Cv<CV_MEDIAN>/{0}/{1}/{2}"),
    (r"BM_Morpho<MORPHO_(DILATE|ERODE|OPEN|CLOSE)_8>/side:(\d+)/bpp:(\d+)/radius:(\d+)",
     "BM_CvMorph<cv::MORPH_{0}>/side:{1}/bpp:{2}/radius:{3}/binary:0"),
    (r"BM_Morpho<MORPHO_(DILATE|ERODE|OPEN|CLOSE)_2>/side:(\d+)/bpp:(\d+)/radius:(\d+)",
     "BM_CvMorph<cv::MORPH_{0}>/side:{1}/bpp:{2}/radius:{3}/binary:1"),
    (r"BM_Deriv<\w+>/(\d+)/(\d+)", "BM_CvSobelMagnitude/{0}/{1}"),
    (r"BM_Threshold<otsu>/(\d+)/(\d+)", "BM_CvOtsu/{0}/{1}"),
    (r"BM_Op<negative>/(\d+)/(\d+)", "BM_CvBitwiseNot/{0}/{1}"),
    (r"BM_Op<flipimage>/(\d+)/(\d+)", "BM_CvFlip<0>/{0}/{1}"),
    (r"BM_Op<mirrorimage>/(\d+)/(\d+)", "BM_CvFlip<1>/{0}/{1}"),
    (r"BM_InPlace/(?:sharpengentle|sharpen|outline|matrixconv|blur)/(\d+)", "BM_CvOp/filter2D_3x3/{0}"),
    (r"BM_InPlace/removenoise/(\d+)", "BM_CvOp/medianBlur_3/{0}"),
    (r"BM_InPlace/(?:erode|dilate)/(\d+)", "BM_CvOp/dilate_3x3/{0}"),
    (r"BM_InPlace/(?:usetable|changebright|gammabrighten|expandcontrast)/(\d+)", "BM_CvOp/LUT/{0}"),
    (r"BM_InPlace/histoequalize/(\d+)", "BM_CvEqualizeHist/{0}"),
    (r"BM_Into/rotate30/(\d+)", "BM_CvOp/warpAffine30/{0}"),
    (r"BM_Into/resize_half/(\d+)", "BM_CvOp/resize_half_AREA/{0}"),
    (r"BM_Into/resize_double/(\d+)", "BM_CvResizeDoubleLinear/{0}"),
    (r"BM_Into/colortogray/(\d+)", "BM_CvOp/cvtColor_BGR2GRAY/{0}"),
]
SKIP = re.compile(r"^BM_Cv|^BM_(File|Load|Save)")


def documents(text):
    # The JSON reporter opens a later pass's list with a stray comma.
    text = re.sub(r'("benchmarks": \[)\s*,', r"\1", text)
    dec = json.JSONDecoder()
    i = 0
    while True:
        while i < len(text) and text[i] not in "{":
            i += 1
        if i >= len(text):
            return
        doc, i = dec.raw_decode(text, i)
        yield doc


def read(text):
    """{(name, pass): ns per pixel (or ms when the case has no counter)}"""
    times = {}
    for doc in documents(text):
        for b in doc.get("benchmarks", []):
            if b.get("run_type") == "aggregate":
                continue
            m = re.match(r"(.*?)/threads:(1|all)(?:/real_time)?$", b["name"])
            if not m:
                continue
            ns = b.get("ns_per_px")
            if ns is None:
                ns = b["real_time"]
            times[(m.group(1), m.group(2))] = float(ns)
    return times


def peer_of(name):
    for pat, peer in PEERS:
        m = re.fullmatch(pat, name)
        if m:
            return peer.format(*m.groups())
    return None


def cell(v):
    return "" if v is None else ("%.3g" % v)


def main(argv):
    if len(argv) >= 3 and argv[1] == "--json":
        with open(argv[2]) as f:
            text = f.read()
    elif len(argv) >= 2:
        text = subprocess.run([argv[1], "--benchmark_format=json"] + argv[2:], check=True,
                              stdout=subprocess.PIPE, text=True).stdout
    else:
        print(__doc__.strip())
        return 2
    times = read(text)
    names = []
    for (name, _) in times:
        if name not in names and not SKIP.match(name):
            names.append(name)
    print("| routine | ours 1T | OpenCV 1T | ratio 1T | ours all | OpenCV all | ratio all |")
    print("|---|---|---|---|---|---|---|")
    for name in names:
        peer = peer_of(name)
        row = [name]
        for p in ("1", "all"):
            ours = times.get((name, p))
            cv = times.get((peer, p)) if peer else None
            ratio = ours / cv if ours is not None and cv else None
            row += [cell(ours), cell(cv), ("%.2f" % ratio) if ratio is not None else ""]
        print("| " + " | ".join(row) + " |")
    print("\nns per pixel (ms where a case has no per-pixel counter); ratio = ours / OpenCV.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

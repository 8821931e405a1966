"""korvane-run over many files: outputs, failures by name, exit codes and
the progress line."""
import os
import pty
import subprocess

import numpy as np

import korvane
from conftest import RUNNER, photo


def make_inputs(tmp_path, n=5, damaged=("bad.png",)):
    inputs = []
    for i in range(n):
        p = tmp_path / f"im{i}.png"
        korvane.save(str(p), photo(40, 50, 1 + 2 * (i % 2), seed=30 + i))
        inputs.append(str(p))
    for name in damaged:
        p = tmp_path / name
        p.write_bytes(b"\x89PNG\r\n\x1a\n" + b"\0" * 40)
        inputs.insert(2, str(p))
    return inputs


def test_batch_writes_every_good_file_and_names_the_failure(tmp_path):
    inputs = make_inputs(tmp_path)
    out = tmp_path / "out"
    proc = subprocess.run([RUNNER, "--jobs", "3", "--outdir", str(out)] + inputs + ["--", "median", "5", "5", "+",
                          "otsu"], capture_output=True, text=True)
    assert proc.returncode == 1
    assert f"{inputs[2]}: Unreadable PNG format" in proc.stderr
    assert f"1 of {len(inputs)} files failed: {inputs[2]}" in proc.stderr
    assert "\r" not in proc.stderr  # no progress line when not on a terminal
    for src in inputs[:2] + inputs[3:]:
        name = os.path.basename(src)
        single = tmp_path / f"single-{name}"
        subprocess.run([RUNNER, src, str(single), "median", "5", "5", "+", "otsu"], check=True)
        np.testing.assert_array_equal(korvane.load(str(out / name)), korvane.load(str(single)))
    assert not (out / "bad.png").exists()


def test_batch_type_renames_and_all_good_exits_0(tmp_path):
    inputs = make_inputs(tmp_path, 3, damaged=())
    out = tmp_path / "bmp"
    proc = subprocess.run([RUNNER, "--type", "BMP", "--outdir", str(out)] + inputs + ["--", "negative"],
                          capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr
    assert sorted(os.listdir(out)) == ["im0.bmp", "im1.bmp", "im2.bmp"]
    src = korvane.load(inputs[1])
    np.testing.assert_array_equal(korvane.load(str(out / "im1.bmp")), 255 - src)


def test_batch_usage_errors_run_nothing(tmp_path):
    inputs = make_inputs(tmp_path, 2, damaged=())
    out = tmp_path / "out"
    for args, text in [
        (["--outdir", str(out)] + inputs + ["--", "nosuchcommand"], "unknown command 'nosuchcommand'"),
        (["--outdir", str(out), inputs[0], inputs[0]], "would both write"),
        (["--jobs", "0", "--outdir", str(out)] + inputs, "--jobs takes"),
        (["--type", "XYZ", "--outdir", str(out)] + inputs, "unknown file type"),
        (["--outdir", str(out)], "at least one INPUT"),
    ]:
        proc = subprocess.run([RUNNER] + args, capture_output=True, text=True)
        assert proc.returncode == 2, args
        assert text in proc.stderr
    assert not out.exists()


def test_help_goes_to_stdout():
    proc = subprocess.run([RUNNER, "--help"], capture_output=True, text=True)
    assert proc.returncode == 0
    assert "--outdir DIR INPUT..." in proc.stdout and proc.stderr == ""


def test_progress_line_on_a_terminal(tmp_path):
    inputs = make_inputs(tmp_path, 4, damaged=())
    master, slave = pty.openpty()
    proc = subprocess.Popen([RUNNER, "--outdir", str(tmp_path / "out")] + inputs + ["--", "averaging", "5"],
                            stderr=slave, stdout=subprocess.DEVNULL)
    os.close(slave)
    text = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        text += chunk
    assert proc.wait() == 0
    os.close(master)
    assert b"4/4 done, 0 failed" in text and b"files/s" in text and b"left" in text

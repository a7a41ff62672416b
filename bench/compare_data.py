"""The memory and bulk-data set of bench/compare (`bench/compare --data`).

Each job is written in zan and in python3 with the same algorithm (the
python3 side uses its standard library: reading a file, hashlib,
subprocess, sorted, zlib), run as a process of its own, the languages
interleaved run by run. For each it reports the processor time (user and
system) of the best run, the peak resident memory and the page faults of
the process (from wait4), less what a baseline script in the same language
takes (start-up, and for some jobs the preparation the job starts from, as
said in its description).

  trees     binary trees of depth 16: nested blocks (lists) built and
            walked, with a long-lived tree held throughout
  read      read of a text file (UTF-8 with accents, CJK and emoji)
  sha256    read/binary of a large file, then its SHA-256
  call      the output of a child (cat of a text file) captured into a string
  sort      sorting strings read from a file (the reading is the baseline)
  gunzip    gzip decompression of a file read as binary (the reading is the
            baseline)
  csvload   a CSV file of about 20 MB loaded into rows, one column summed
  csvsave   the rows of that file written back as CSV (the loading is the
            baseline)
  gzip      gzip compression of the 100 MB text at the default level (the
            reading is the baseline)
  base64    base64 encoding and decoding of 50 MB of bytes (the reading is
            the baseline)
  hex       hex encoding and decoding of the same 50 MB
  sha256s   SHA-256 of the 100 MB text read as a string (its UTF-8 bytes;
            the reading is the baseline)
  replace   every "memory" replaced by "RAM" in the 23.6 MB text (the
            reading is the baseline)
  sortrec   300 000 records (blocks or lists of a name and a number) sorted
            by the number with a comparison function or key (making the
            records is the baseline)
  tojson    to-json of 200 000 small objects (making them is the baseline)
  map       a map (a dict) of 300 000 string keys built, then each key
            looked up once
  lines     read/lines of the 23.6 MB text and a split of each line at
            spaces

The data files are generated once into --data-dir (default a folder in the
system's temporary folder, kept between runs): a text of about 23.6 MB, a
text of 100 MB, 300 000 words one per line, 500 MB of pseudo-random bytes,
the gzip file of the 100 MB text, a CSV file of about 20 MB, 50 MB of
pseudo-random bytes and 300 000 distinct lowercase keys one per line.
"""
import gzip
import os
import random
import subprocess
import sys
import tempfile

from compare_json import print_table

TEXT_MB = 23.6
CALL_MB = 100
BINARY_MB = 500
WORDS = 300000
CSV_MB = 20
BYTES_MB = 50
RECORDS = 300000
OBJECTS = 200000
TREE_DEPTH = 16

# Scaled down by --quick.
QUICK_FACTOR = 50


def _text_sample(rng, size):
    """size bytes (or a few less) of UTF-8: words of ASCII letters, with
    accented Latin letters, CJK and emoji among them, in lines."""
    ascii_words = ["the", "of", "memory", "frame", "value", "series", "block",
                   "string", "collector", "page", "buffer", "text", "word", "node"]
    others = ["café", "naïve", "Zürich", "façade", "日本語", "漢字", "中文",
              "😀", "🚀", "🎉", "emoji😀x", "ʻokina", "Ελληνικά", "кириллица"]
    out = []
    n = 0
    line = 0
    while n < size:
        parts = []
        for _ in range(12):
            w = rng.choice(others) if rng.random() < 0.12 else rng.choice(ascii_words)
            parts.append(w)
        s = (" ".join(parts) + "\n").encode("utf-8")
        out.append(s)
        n += len(s)
        line += 1
    data = b"".join(out)
    # Cut at a line end so that the text stays valid UTF-8.
    cut = data.rfind(b"\n", 0, size)
    return data[:cut + 1] if cut > 0 else data


def _words(rng, count):
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
    lines = []
    for _ in range(count):
        k = rng.randint(3, 14)
        lines.append("".join(rng.choice(letters) for _ in range(k)))
    return ("\n".join(lines) + "\n").encode("ascii")


def _csv_text(rng, size):
    """About size bytes of CSV: a header, then rows of an id, a name (some
    quoted, holding a comma or a doubled quote), a city, an integer score
    and an amount with two decimals."""
    names = ["ann", "bob", "cyd", "dora", "eli", "fay", "gus", "hal",
             '"smith, jo"', '"o""neil"', "zoë", "mårten"]
    cities = ["paris", "lyon", "oslo", "kyiv", "lima", "quito", "perth", "tokyo"]
    out = ["id,name,city,score,amount\n"]
    n = len(out[0])
    i = 0
    while n < size:
        line = "%d,%s,%s,%d,%d.%02d\n" % (i, rng.choice(names), rng.choice(cities),
                                          rng.randint(0, 99999), rng.randint(0, 9999),
                                          rng.randint(0, 99))
        out.append(line)
        n += len(line.encode("utf-8"))
        i += 1
    return "".join(out).encode("utf-8")


def _keys(rng, count):
    letters = "abcdefghijklmnopqrstuvwxyz"
    return ("\n".join("".join(rng.choice(letters) for _ in range(rng.randint(3, 9))) + str(i)
                       for i in range(count)) + "\n").encode("ascii")


def prepare_data(folder, quick):
    """Writes the data files when missing; returns their paths."""
    os.makedirs(folder, exist_ok=True)
    f = QUICK_FACTOR if quick else 1
    suffix = "-quick" if quick else ""
    paths = {
        "text": os.path.join(folder, "text%s.txt" % suffix),
        "call": os.path.join(folder, "call%s.txt" % suffix),
        "words": os.path.join(folder, "words%s.txt" % suffix),
        "binary": os.path.join(folder, "binary%s.bin" % suffix),
        "gz": os.path.join(folder, "call%s.txt.gz" % suffix),
        "csv": os.path.join(folder, "table%s.csv" % suffix),
        "bytes": os.path.join(folder, "bytes%s.bin" % suffix),
        "keys": os.path.join(folder, "keys%s.txt" % suffix),
    }
    rng = random.Random(35)
    if not os.path.exists(paths["text"]):
        data = _text_sample(rng, int(TEXT_MB * 1e6 / f))
        with open(paths["text"], "wb") as out:
            out.write(data)
    if not os.path.exists(paths["call"]):
        # The smaller text repeated: generating 100 MB afresh takes long.
        sample = _text_sample(rng, int(10e6 / f))
        want = int(CALL_MB * 1e6 / f)
        with open(paths["call"], "wb") as out:
            n = 0
            while n + len(sample) <= want:
                out.write(sample)
                n += len(sample)
    if not os.path.exists(paths["words"]):
        with open(paths["words"], "wb") as out:
            out.write(_words(rng, WORDS // (f if quick else 1)))
    if not os.path.exists(paths["binary"]):
        want = int(BINARY_MB * 1e6 / f)
        r = random.Random(36)
        with open(paths["binary"], "wb") as out:
            step = 1 << 24
            left = want
            while left > 0:
                k = min(step, left)
                out.write(r.randbytes(k))
                left -= k
    if not os.path.exists(paths["gz"]):
        with open(paths["call"], "rb") as src:
            data = src.read()
        with open(paths["gz"], "wb") as out:
            out.write(gzip.compress(data, compresslevel=6, mtime=0))
    if not os.path.exists(paths["csv"]):
        with open(paths["csv"], "wb") as out:
            out.write(_csv_text(random.Random(37), int(CSV_MB * 1e6 / f)))
    if not os.path.exists(paths["bytes"]):
        with open(paths["bytes"], "wb") as out:
            out.write(random.Random(38).randbytes(int(BYTES_MB * 1e6 / f)))
    if not os.path.exists(paths["keys"]):
        with open(paths["keys"], "wb") as out:
            out.write(_keys(random.Random(39), WORDS // f))
    return paths


def _zan_str(path):
    return "%" + path.replace(" ", "%20")


def jobs(paths, quick):
    """name -> (description, {lang: (script, baseline script)})."""
    depth = 10 if quick else TREE_DEPTH
    p = {k: _zan_str(v) for k, v in paths.items()}
    q = {k: repr(v) for k, v in paths.items()}
    mb = lambda k: os.path.getsize(paths[k]) / 1e6
    j = {}
    j["trees"] = ("binary trees, depth %d" % depth, {
        "zan": ("""
make-tree: func [d] [either d > 0 [reduce [make-tree d - 1 make-tree d - 1]] [reduce [none none]]]
check-tree: func [t] [either none? first t [1] [1 + (check-tree first t) + check-tree second t]]
max-depth: %(depth)d
min-depth: 4
stretch: max-depth + 1
print ["stretch" stretch check-tree make-tree stretch]
long-lived: make-tree max-depth
d: min-depth
while [d <= max-depth] [
    iterations: to integer! 2 ** (max-depth - d + min-depth)
    total: 0
    repeat i iterations [total: total + check-tree make-tree d]
    print [iterations d total]
    d: d + 2
]
print ["long-lived" max-depth check-tree long-lived]
""" % {"depth": depth}, ""),
        "python3": ("""
def make_tree(d):
    return [make_tree(d - 1), make_tree(d - 1)] if d > 0 else [None, None]
def check_tree(t):
    return 1 if t[0] is None else 1 + check_tree(t[0]) + check_tree(t[1])
max_depth = %(depth)d
min_depth = 4
stretch = max_depth + 1
print("stretch", stretch, check_tree(make_tree(stretch)))
long_lived = make_tree(max_depth)
d = min_depth
while d <= max_depth:
    iterations = 2 ** (max_depth - d + min_depth)
    total = 0
    for i in range(iterations):
        total += check_tree(make_tree(d))
    print(iterations, d, total)
    d += 2
print("long-lived", max_depth, check_tree(long_lived))
""" % {"depth": depth}, "")})
    j["read"] = ("read %.1f MB of UTF-8 text" % mb("text"), {
        "zan": ("t: read %s\nprint length? t\n" % p["text"], ""),
        "python3": ("t = open(%s, encoding='utf-8').read()\nprint(len(t))\n" % q["text"], ""),
    })
    j["sha256"] = ("read/binary %.0f MB, then SHA-256" % mb("binary"), {
        "zan": ("b: read/binary %s\nprint enbase/base checksum b 'sha256 16\n" % p["binary"], ""),
        "python3": ("import hashlib\nb = open(%s, 'rb').read()\n"
                    "print(hashlib.sha256(b).hexdigest().upper())\n" % q["binary"], ""),
    })
    j["call"] = ("%.0f MB captured from a child (cat)" % mb("call"), {
        "zan": ("out: copy \"\"\ncall/wait/output \"cat %s\" out\nprint length? out\n"
                % paths["call"], ""),
        "python3": ("import subprocess\n"
                    "out = subprocess.run(['cat', %s], stdout=subprocess.PIPE).stdout"
                    ".decode('utf-8', 'replace')\nprint(len(out))\n" % q["call"], ""),
    })
    nwords = sum(1 for _ in open(paths["words"], "rb"))
    j["sort"] = ("sort %d strings (read/lines the baseline)" % nwords, {
        "zan": ("b: read/lines %s\nsort b\nprint [length? b]\n" % p["words"],
                "b: read/lines %s\nprint [length? b]\n" % p["words"]),
        "python3": ("b = open(%s).read().splitlines()\nb.sort()\nprint(len(b))\n" % q["words"],
                    "b = open(%s).read().splitlines()\nprint(len(b))\n" % q["words"]),
    })
    j["gunzip"] = ("gzip decompression to %.0f MB (read/binary the baseline)" % mb("call"), {
        "zan": ("z: read/binary %s\nd: decompress z 'gzip\nprint length? d\n" % p["gz"],
                "z: read/binary %s\nprint length? z\n" % p["gz"]),
        "python3": ("import zlib\nz = open(%s, 'rb').read()\nd = zlib.decompress(z, 31)\n"
                    "print(len(d))\n" % q["gz"],
                    "z = open(%s, 'rb').read()\nprint(len(z))\n" % q["gz"]),
    })
    more_jobs(j, paths, p, q, mb, quick)
    return j


def more_jobs(j, paths, p, q, mb, quick):
    """The jobs a user meets with data: CSV, compression, encodings,
    hashing, replacing, sorting records, to-json, maps, lines."""
    f = QUICK_FACTOR if quick else 1
    out_csv = paths["csv"] + ".out"
    zan_load = "rows: load-csv read %s\n" % p["csv"]
    py_load = ("import csv\nwith open(%s, newline='', encoding='utf-8') as fh:\n"
               "    rows = list(csv.reader(fh))\n" % q["csv"])
    j["csvload"] = ("load-csv of %.0f MB, one column summed" % mb("csv"), {
        "zan": (zan_load + "total: 0\nforeach row next rows [total: total + to integer! row/4]\n"
                "print [length? rows total]\n", ""),
        "python3": (py_load + "total = 0\nfor row in rows[1:]:\n    total += int(row[3])\n"
                    "print(len(rows), total)\n", ""),
    })
    j["csvsave"] = ("to-csv of those rows, written (loading the baseline)", {
        "zan": (zan_load + "write %s to-csv rows\nprint length? rows\n" % _zan_str(out_csv),
                zan_load + "print length? rows\n"),
        "python3": (py_load + "with open(%r, 'w', newline='', encoding='utf-8') as fh:\n"
                    "    csv.writer(fh, lineterminator='\\n').writerows(rows)\n"
                    "print(len(rows))\n" % out_csv,
                    py_load + "print(len(rows))\n"),
    })
    j["gzip"] = ("gzip compression of %.0f MB, default level (read the baseline)" % mb("call"), {
        "zan": ("d: read/binary %s\nz: compress d 'gzip\nprint length? d\n" % p["call"],
                "d: read/binary %s\nprint length? d\n" % p["call"]),
        "python3": ("import zlib\nd = open(%s, 'rb').read()\nz = zlib.compress(d, wbits=31)\n"
                    "print(len(d))\n" % q["call"],
                    "d = open(%s, 'rb').read()\nprint(len(d))\n" % q["call"]),
    })
    for name, zenc, zdec, penc, pdec in (
            ("base64", "enbase b", "debase e",
             "base64.b64encode(b)", "base64.b64decode(e)"),
            ("hex", "enbase/base b 16", "debase/base e 16",
             "b.hex()", "bytes.fromhex(e)")):
        j[name] = ("%s encode and decode of %.0f MB (read the baseline)" % (name, mb("bytes")), {
            "zan": ("b: read/binary %s\ne: %s\nd: %s\nprint [length? e equal? b d]\n"
                    % (p["bytes"], zenc, zdec),
                    "b: read/binary %s\nprint length? b\n" % p["bytes"]),
            "python3": ("import base64\nb = open(%s, 'rb').read()\ne = %s\nd = %s\n"
                        "print(len(e), b == d)\n" % (q["bytes"], penc, pdec),
                        "b = open(%s, 'rb').read()\nprint(len(b))\n" % q["bytes"]),
        })
    j["sha256s"] = ("SHA-256 of a %.0f MB string (read the baseline)" % mb("call"), {
        "zan": ("t: read %s\nprint enbase/base checksum t 'sha256 16\n" % p["call"],
                "t: read %s\nprint length? t\n" % p["call"]),
        "python3": ("import hashlib\nt = open(%s, encoding='utf-8').read()\n"
                    "print(hashlib.sha256(t.encode('utf-8')).hexdigest().upper())\n" % q["call"],
                    "t = open(%s, encoding='utf-8').read()\nprint(len(t))\n" % q["call"]),
    })
    j["replace"] = ("replace all in %.1f MB of text (read the baseline)" % mb("text"), {
        "zan": ("t: read %s\nreplace/all t \"memory\" \"RAM\"\nprint length? t\n" % p["text"],
                "t: read %s\nprint length? t\n" % p["text"]),
        "python3": ("t = open(%s, encoding='utf-8').read()\nt = t.replace('memory', 'RAM')\n"
                    "print(len(t))\n" % q["text"],
                    "t = open(%s, encoding='utf-8').read()\nprint(len(t))\n" % q["text"]),
    })
    n = RECORDS // f
    zan_recs = ("n: %d\nseed: 12345\nrecs: make block! n\nrepeat i n [\n"
                "    seed: (seed * 75 + 74) %% 65537\n"
                "    append/only recs reduce [rejoin [\"r\" i] seed]\n]\n" % n)
    py_recs = ("n = %d\nseed = 12345\nrecs = []\nfor i in range(1, n + 1):\n"
               "    seed = (seed * 75 + 74) %% 65537\n"
               "    recs.append(['r' + str(i), seed])\n" % n)
    j["sortrec"] = ("sort %d records by a field (making them the baseline)" % n, {
        "zan": (zan_recs + "sort/compare recs func [a b] [a/2 < b/2]\n"
                "print [recs/1/2 recs/(n)/2 length? recs]\n",
                zan_recs + "print length? recs\n"),
        "python3": (py_recs + "recs.sort(key=lambda r: r[1])\n"
                    "print(recs[0][1], recs[n - 1][1], len(recs))\n",
                    py_recs + "print(len(recs))\n"),
    })
    n = OBJECTS // f
    zan_objs = ("n: %d\nobjs: make block! n\nrepeat i n [append objs make map! "
                "reduce ['id i 'name rejoin [\"user\" i] 'score i * 7 %% 1000 "
                "'active even? i 'ratio (i + 0.5) / 8]]\n" % n)
    py_objs = ("import json\nn = %d\nobjs = [{'id': i, 'name': 'user' + str(i), "
               "'score': i * 7 %% 1000, 'active': i %% 2 == 0, 'ratio': (i + 0.5) / 8} "
               "for i in range(1, n + 1)]\n" % n)
    j["tojson"] = ("to-json of %d objects (making them the baseline)" % n, {
        "zan": (zan_objs + "s: to-json objs\nprint length? s\n", zan_objs + "print length? objs\n"),
        "python3": (py_objs + "s = json.dumps(objs, separators=(',', ':'))\nprint(len(s))\n",
                    py_objs + "print(len(objs))\n"),
    })
    j["map"] = ("a map of %d string keys built and looked up" % (WORDS // f), {
        "zan": ("keys: read/lines %s\nm: make map! []\ni: 0\n"
                "foreach k keys [i: i + 1 m/(k): i]\ntotal: 0\n"
                "foreach k keys [total: total + m/(k)]\nprint [length? m total]\n" % p["keys"],
                "keys: read/lines %s\nprint length? keys\n" % p["keys"]),
        "python3": ("keys = open(%s).read().splitlines()\nm = {}\ni = 0\n"
                    "for k in keys:\n    i += 1\n    m[k] = i\ntotal = 0\n"
                    "for k in keys:\n    total += m[k]\nprint(len(m), total)\n" % q["keys"],
                    "keys = open(%s).read().splitlines()\nprint(len(keys))\n" % q["keys"]),
    })
    j["lines"] = ("read/lines of %.1f MB and a split of each line" % mb("text"), {
        "zan": ("count: 0\nforeach line read/lines %s [count: count + length? split line \" \"]\n"
                "print count\n" % p["text"], ""),
        "python3": ("count = 0\nfor line in open(%s, encoding='utf-8').read().splitlines():\n"
                    "    count += len(line.split(' '))\nprint(count)\n" % q["text"], ""),
    })


# A launcher that starts the command and reports its resource use: the peak
# resident memory that wait4 reports for a child starts from the memory of
# the process that made it, so the child is made by this small program
# rather than by python3.
LAUNCHER_C = r"""
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
int main(int argc, char** argv) {
    pid_t pid = fork();
    if (pid < 0) return 125;
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage ru;
    if (wait4(pid, &status, 0, &ru) < 0) return 125;
    FILE* out = fopen(argv[1], "w");
    if (!out) return 125;
    fprintf(out, "%ld.%06ld %ld.%06ld %ld %ld %ld\n", (long)ru.ru_utime.tv_sec,
            (long)ru.ru_utime.tv_usec, (long)ru.ru_stime.tv_sec, (long)ru.ru_stime.tv_usec,
            ru.ru_maxrss, ru.ru_minflt, ru.ru_majflt);
    fclose(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
"""


def build_launcher(folder):
    src = os.path.join(folder, "launch.c")
    exe = os.path.join(folder, "launch")
    with open(src, "w") as f:
        f.write(LAUNCHER_C)
    for cc in ("cc", "gcc", "clang"):
        try:
            if subprocess.run([cc, "-O1", "-o", exe, src], capture_output=True).returncode == 0:
                return exe
        except OSError:
            pass
    return None


def run_measured(launcher, argv, timeout=900):
    """(cpu seconds, peak RSS in KB, minor+major page faults, rc, stdout)."""
    with tempfile.TemporaryDirectory() as tmp:
        report = os.path.join(tmp, "usage")
        p = subprocess.run([launcher, report] + argv, capture_output=True, timeout=timeout)
        text = p.stdout.decode("utf-8", "replace").strip()
        if p.returncode != 0:
            text = p.stderr.decode("utf-8", "replace").strip() or text
        try:
            with open(report) as f:
                u, s, rss, minflt, majflt = f.read().split()
        except (OSError, ValueError):
            return 0.0, 0, 0, p.returncode or 125, text or "no report"
        return float(u) + float(s), int(rss), int(minflt) + int(majflt), p.returncode, text


def run(langs, runs, quick, data_dir, markdown, only=None):
    """langs: [(name, ext, argv_of, header)]. Prints the table."""
    paths = prepare_data(data_dir, quick)
    table = jobs(paths, quick)
    names = [l[0] for l in langs]
    selected = [k for k in table if not only or k in only]
    with tempfile.TemporaryDirectory(prefix="zan-data-") as tmp:
        launcher = build_launcher(tmp)
        if not launcher:
            print("no C compiler for the launcher (cc, gcc or clang)", file=sys.stderr)
            return 1
        scripts = {}
        for name, ext, argv_of, header in langs:
            empty = os.path.join(tmp, "empty" + ext)
            with open(empty, "w") as f:
                f.write(header)
            for job in selected:
                body, base = table[job][1][name]
                # Named so that no script shadows a module of the
                # standard library it imports (base64.py would).
                main = os.path.join(tmp, "job-" + job + ext)
                with open(main, "w") as f:
                    f.write(header + body)
                if base:
                    basep = os.path.join(tmp, "job-" + job + "-base" + ext)
                    with open(basep, "w") as f:
                        f.write(header + base)
                else:
                    basep = empty
                scripts[(name, job)] = (argv_of(main), argv_of(basep))
        # results[(lang, job, which)] -> list of (cpu, rss, faults)
        results = {}
        outputs = {}
        failures = {}
        for _ in range(runs):
            for job in selected:
                for name in names:
                    if (name, job) in failures:
                        continue
                    for which, argv in zip(("main", "base"), scripts[(name, job)]):
                        cpu, rss, faults, rc, text = run_measured(launcher, argv)
                        if rc != 0:
                            failures[(name, job)] = text.splitlines()[0] if text else "rc %d" % rc
                            break
                        results.setdefault((name, job, which), []).append((cpu, rss, faults))
                        if which == "main":
                            outputs[(name, job)] = text

    def best(name, job):
        m = results.get((name, job, "main"))
        b = results.get((name, job, "base"))
        if not m or not b:
            return None
        cpu = min(r[0] for r in m) - min(r[0] for r in b)
        rss = max(r[1] for r in m)
        faults = sorted(r[2] for r in m)[len(m) // 2]
        return max(cpu, 0.0), rss, faults

    header = ["job"]
    for n in names:
        header += ["%s time" % n, "%s peak" % n, "%s faults" % n]
    if "zan" in names:
        header += ["zan/%s time" % n for n in names if n != "zan"]
        header += ["zan/%s peak" % n for n in names if n != "zan"]
    rows = []
    for job in selected:
        row = [table[job][0]]
        got = {n: best(n, job) for n in names}
        for n in names:
            g = got[n]
            if g is None:
                row += [failures.get((n, job), "-"), "-", "-"]
            else:
                row += ["%.2f s" % g[0], "%.0f MB" % (g[1] / 1024), "{:,}".format(g[2])]
        if "zan" in names:
            z = got["zan"]
            for i in (0, 1):
                for n in names:
                    if n == "zan":
                        continue
                    o = got[n]
                    row.append("%.2f" % (z[i] / o[i]) if z and o and o[i] else "-")
        rows.append(row)
    print_table(header, rows, markdown)
    for job in selected:
        seen = {n: outputs.get((n, job)) for n in names if (n, job) in outputs}
        if len(set(" ".join(v.split()).lower() for v in seen.values())) > 1:
            print("note: %s: outputs differ: %r" % (job, seen), file=sys.stderr)
    return 0

offsets = [(-1, -1), (0, -1), (1, -1), (-1, 0), (1, 0), (-1, 1), (0, 1), (1, 1)]
seed = [(1, 0), (2, 0), (0, 1), (1, 1), (1, 2), (10, 10), (11, 10), (12, 10), (12, 9), (11, 8), (20, 3), (21, 3), (22, 3)]
def step(live):
    counts = {}
    for (x, y) in live:
        for (dx, dy) in offsets:
            c = (x + dx, y + dy)
            if c in counts:
                counts[c] += 1
            else:
                counts[c] = 1
    next_live = {}
    for cell, n in counts.items():
        if n == 3 or (n == 2 and cell in live):
            next_live[cell] = True
    return next_live
def bounds(live):
    lo = None
    hi = None
    for (x, y) in live:
        if lo:
            lo = (min(lo[0], x), min(lo[1], y))
            hi = (max(hi[0], x), max(hi[1], y))
        else:
            lo = (x, y)
            hi = (x, y)
    return lo, hi
def fmt(p):
    return "%dx%d" % p
total = 0
for _ in range(@N@):
    live = {}
    for cell in seed:
        live[cell] = True
    for _ in range(8):
        live = step(live)
        total += len(live)
    b = bounds(live)
    total += b[1][0] - b[0][0] + b[1][1] - b[0][1]
print(total, len(live), fmt(b[0]), fmt(b[1]))

from functools import cmp_to_key

def hm(h, m):
    return h * 60 + m

monday = [
    ("standup", hm(9, 0), hm(0, 15)), ("design", hm(9, 30), hm(1, 0)), ("lunch", hm(12, 0), hm(1, 0)),
    ("review", hm(10, 15), hm(0, 45)), ("one-on-one", hm(14, 0), hm(0, 30)), ("planning", hm(13, 50), hm(1, 30)),
    ("demo", hm(16, 30), hm(0, 45)), ("retro", hm(15, 10), hm(0, 30)), ("sync", hm(11, 5), hm(0, 20)),
    ("hiring", hm(11, 15), hm(0, 40)),
]
tuesday = [
    ("standup", hm(9, 0), hm(0, 15)), ("workshop", hm(9, 20), hm(2, 10)), ("lunch", hm(12, 30), hm(0, 45)),
    ("support", hm(11, 0), hm(0, 50)), ("budget", hm(14, 20), hm(1, 0)), ("call", hm(15, 0), hm(0, 25)),
    ("mentoring", hm(16, 10), hm(0, 35)),
]

def clock_text(t):
    return "%d:%02d" % (t // 60, t % 60)

def plan_day(items):
    events = [[name, start, length] for name, start, length in items]
    events.sort(key=cmp_to_key(lambda a, b: -1 if a[1] < b[1] else 1))
    conflicts = overlap = free = 0
    gaps = []
    cursor = hm(9, 0)
    for ev in events:
        if ev[1] < cursor:
            conflicts += 1
            overlap += cursor - ev[1]
            ev[1] = cursor
        else:
            if ev[1] - cursor >= 30:
                gaps.append(clock_text(cursor))
            free += ev[1] - cursor
        cursor = ev[1] + ev[2]
    if cursor < hm(17, 0):
        free += hm(17, 0) - cursor
    return conflicts, overlap, free, gaps, cursor

total = 0
for _ in range(@N@):
    for day in (monday, tuesday):
        r = plan_day(day)
        total += r[0] + r[1] + r[2] + len(r[3]) + r[4]
r = plan_day(monday)
print(total, " ".join(r[3]), clock_text(r[4]))

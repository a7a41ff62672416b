from functools import cmp_to_key
specs = [
    ("backup", 1, 0, 7), ("email", 3, 1, 3), ("compile", 2, 2, 6), ("render", 2, 3, 5), ("alert", 5, 4, 1),
    ("index", 1, 5, 4), ("deploy", 4, 6, 3), ("scan", 3, 8, 4), ("report", 2, 9, 2), ("cleanup", 1, 10, 3),
]

class Task:
    def __init__(self, name, priority, arrival, work):
        self.name = name
        self.priority = priority
        self.arrival = arrival
        self.needed = work
        self.remaining = work
        self.finished = None

    def run(self, q):
        used = min(q, self.remaining)
        self.remaining -= used
        return used

def before(a, b):
    if a.priority == b.priority:
        if a.arrival == b.arrival:
            return -1 if a.name < b.name else 1
        return -1 if a.arrival < b.arrival else 1
    return -1 if a.priority > b.priority else 1

def simulate(quantum):
    pending = [Task(*s) for s in specs]
    ready = []
    done = []
    clock = 0
    while pending or ready:
        while pending and pending[0].arrival <= clock:
            ready.append(pending.pop(0))
        if not ready:
            clock += 1
        else:
            ready.sort(key=cmp_to_key(before))
            current = ready[0]
            clock += current.run(quantum)
            if current.remaining == 0:
                current.finished = clock
                done.append(ready.pop(0))
    return done

total = 0
for _ in range(@N@):
    for q in (2, 3):
        done = simulate(q)
        for t in done:
            total += t.finished - t.arrival - t.needed
        total += done[-1].finished
print(total, " ".join(t.name for t in done))

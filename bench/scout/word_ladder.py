dictionary = [
    "cold", "cord", "card", "ward", "warm", "word", "worm", "wore", "core", "care",
    "dare", "date", "gate", "hate", "have", "hive", "five", "fire", "hire", "here",
    "hero", "herd", "hard", "lard", "lord", "load", "goad", "gold", "bold", "bolt",
    "boat", "coat", "cost", "most", "mist", "fist", "fast", "last", "lost", "lose",
]
def one_apart(a, b):
    diff = 0
    for i in range(len(a)):
        if a[i] != b[i]:
            diff += 1
            if diff > 1:
                return False
    return diff == 1
def ladder(start, goal):
    dist = {start: 0}
    queue = [start]
    while queue:
        w = queue.pop(0)
        if w == goal:
            return dist[w]
        for other in dictionary:
            if other not in dist and one_apart(w, other):
                dist[other] = dist[w] + 1
                queue.append(other)
    return -1
pairs = ["cold", "warm", "gold", "fist", "hate", "lord", "cost", "five", "bolt", "herd"]
total = 0
for _ in range(@N@):
    steps = []
    for i in range(0, len(pairs), 2):
        steps.append(ladder(pairs[i], pairs[i + 1]))
    for s in steps:
        total += s
print(total, " ".join(str(s) for s in steps))

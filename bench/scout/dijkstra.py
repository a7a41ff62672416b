graph = {
    "a": [("b", 7), ("c", 9), ("f", 14)],
    "b": [("a", 7), ("c", 10), ("d", 15)],
    "c": [("a", 9), ("b", 10), ("d", 11), ("f", 2)],
    "d": [("b", 15), ("c", 11), ("e", 6), ("g", 9)],
    "e": [("d", 6), ("f", 9), ("h", 4)],
    "f": [("a", 14), ("c", 2), ("e", 9), ("i", 12)],
    "g": [("d", 9), ("h", 3), ("j", 8)],
    "h": [("e", 4), ("g", 3), ("i", 5), ("j", 6)],
    "i": [("f", 12), ("h", 5), ("j", 7)],
    "j": [("g", 8), ("h", 6), ("i", 7)],
}

def shortest(start):
    dist = {}
    prev = {}
    todo = list(graph)
    dist[start] = 0
    while todo:
        best = None
        for name in todo:
            d = dist.get(name)
            if d is not None and (best is None or d < dist[best]):
                best = name
        if best is None:
            break
        todo.remove(best)
        for other, w in graph[best]:
            d = dist[best] + w
            if dist.get(other) is None or d < dist[other]:
                dist[other] = d
                prev[other] = best
    return dist, prev

def route(prev, goal):
    path = []
    node = goal
    while node:
        path.insert(0, node)
        node = prev.get(node)
    return path

starts = ["a", "c", "e", "g", "j"]
total = 0
for _ in range(@N@):
    for s in starts:
        dist, prev = shortest(s)
        for name in graph:
            total += dist[name]
        path = route(prev, "j" if s == "a" else "a")
        total += len(path)
dist, prev = shortest("a")
print(total, " ".join(route(prev, "j")))

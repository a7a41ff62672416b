def make_doc(i):
    return {
        "id": i,
        "name": "item-" + str(i),
        "tags": ["red", "green", "blue"],
        "size": {"w": i * 2, "h": i + 3, "layers": [1, 2, i]},
        "active": i % 2 == 0,
        "note": None,
    }
def walk(v):
    if isinstance(v, dict):
        s = 0
        for k, x in v.items():
            s += len(k) + walk(x)
        return s
    if isinstance(v, list):
        s = 0
        for x in v:
            s += walk(x)
        return s
    if isinstance(v, str):
        return len(v)
    if isinstance(v, bool):
        return 1 if v else 0
    if isinstance(v, int):
        return v
    return 0
total = 0
for _ in range(@N@):
    docs = []
    for i in range(1, 7):
        docs.append(make_doc(i))
    total += walk(docs)
print(total, len(docs))

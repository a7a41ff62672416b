def make_tree(depth, seed):
    out = []
    for i in range(1, 4):
        if depth > 0 and (seed + i) % 3 != 0:
            out.append(make_tree(depth - 1, seed * 7 + i))
        else:
            out.append((seed + i) % 100)
    return out
def flatten(b):
    out = []
    for x in b:
        if isinstance(x, list):
            out.extend(flatten(x))
        else:
            out.append(x)
    return out
def mirror(b):
    out = []
    for x in b:
        if isinstance(x, list):
            out.insert(0, mirror(x))
        else:
            out.insert(0, x)
    return out
def same_tree(a, b):
    if len(a) != len(b):
        return False
    for i in range(len(a)):
        x = a[i]
        y = b[i]
        if isinstance(x, list) and isinstance(y, list):
            if not same_tree(x, y):
                return False
        else:
            if isinstance(x, list) or isinstance(y, list) or x != y:
                return False
    return True
def depth(b):
    best = 1
    for x in b:
        if isinstance(x, list):
            d = 1 + depth(x)
            if d > best:
                best = d
    return best
total = 0
for _ in range(@N@):
    for k in range(1, 4):
        t = make_tree(4, k)
        flat = flatten(t)
        for v in flat:
            total += v
        total += len(flat) + depth(t)
        if same_tree(t, mirror(mirror(t))):
            total += 1
        if same_tree(t, make_tree(4, k + 3)):
            total += 1000
print(total, len(flat))

tree = [1, [2, 3, [4, [5, 6], 7]], [8, [9, [10, [11, [12]]]]], 13, [[14, 15], [16, [17, 18, [19]]]], 20]
def sum_tree(t):
    s = 0
    for x in t:
        s += sum_tree(x) if isinstance(x, list) else x
    return s
def depth(t):
    best = 1
    for x in t:
        if isinstance(x, list):
            d = 1 + depth(x)
            if d > best:
                best = d
    return best
total = 0
for _ in range(@N@):
    total += sum_tree(tree) + depth(tree)
print(total)

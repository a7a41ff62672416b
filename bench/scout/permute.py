def permutations(items):
    if len(items) <= 1:
        return [list(items)]
    out = []
    for i in range(len(items)):
        rest = list(items)
        x = rest.pop(i)
        for p in permutations(rest):
            p.insert(0, x)
            out.append(p)
    return out
def ack(m, n):
    if m == 0:
        return n + 1
    if n == 0:
        return ack(m - 1, 1)
    return ack(m - 1, ack(m, n - 1))
check = 0
for _ in range(@N@):
    perms = permutations([1, 2, 3, 4, 5])
    for p in perms:
        for j in range(1, 6):
            check += j * p[j - 1]
    check += len(perms) + ack(2, 3)
print(check, "[" + " ".join(str(v) for v in perms[-1]) + "]")

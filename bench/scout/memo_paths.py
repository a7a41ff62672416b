def blocked(r, c):
    return (r * 5 + c * 3) % 7 == 0
def grid_paths(memo, r, c):
    if r < 1 or c < 1:
        return 0
    if blocked(r, c):
        return 0
    if r == 1 and c == 1:
        return 1
    key = str(r) + "," + str(c)
    n = memo.get(key)
    if n is not None:
        return n
    n = grid_paths(memo, r - 1, c) + grid_paths(memo, r, c - 1)
    memo[key] = n
    return n
def partitions(memo, n, k):
    if n == 0:
        return 1
    if n < 0 or k == 0:
        return 0
    key = str(n) + "/" + str(k)
    p = memo.get(key)
    if p is not None:
        return p
    p = partitions(memo, n - k, k) + partitions(memo, n, k - 1)
    memo[key] = p
    return p
total = 0
for _ in range(@N@):
    memo = {}
    paths = grid_paths(memo, 11, 13)
    parts = partitions({}, 30, 8)
    total += paths % 1000 + parts % 1000 + len(memo)
print(total, paths, parts)
